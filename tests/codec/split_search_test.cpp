// The match search split over helper threads gives exactly the bytes of the
// search on one thread: every answer is compared with the single-threaded
// tree running beside the helpers, and the packed bytes with a
// single-threaded engine's.  Chunks and warm-ups are made small, so that
// unproven answers, the escalation to longer warm-ups (down to the file's
// start) and the end of the file all run, and the counts show that they did.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/engine.h"
#include "codec/split_pool.h"
#include "codec/split_search.h"
#include "adversarial_inputs.h"
#include "codec/static_encoder.h"
#include "encoder_test_support.h"

namespace qz::codec::encoder_test {
namespace {

class SplitSearchTest : public EncoderTest {
 protected:
  void SetUp() override {
    EncoderTest::SetUp();
    one.prepare_encoder(kStatic5);
    split.prepare_encoder(kStatic5);
    split.split.threads = 4;
    split.split.smallest_file = 1;
    split.split.chunk = 3000;
    split.split.warm_up = 9000;
    split.split.tail_warm_up = 9000;
    // Answers come out as the helpers go, not only whole chunks.
    split.split.settle_every = 256;
    split.split.check_against_tree = true;
    unchecked.prepare_encoder(kStatic5);
    unchecked.split = split.split;
    unchecked.split.check_against_tree = false;
  }

  // Packs `data` with the engines; the split ones must have been split and
  // must agree everywhere.  The one that compares with the tree reads every
  // answer; the other, as the program does, only those the parse uses.
  void expect_same(const std::string& name, const Bytes& data) {
    SCOPED_TRACE(name + ", " + std::to_string(data.size()) + " bytes");
    const Encoded expected = encode(one, data, scratch);
    for (Engine* engine : {&split, &unchecked}) {
      SCOPED_TRACE(engine == &split ? "compared with the tree" : "as the program runs");
      const uint64_t files = engine->split_counts.files;
      const Encoded got = encode(*engine, data, scratch);
      EXPECT_EQ(engine->split_counts.files, files + 1) << "the search was not split";
      EXPECT_EQ(got.packed_size, expected.packed_size);
      EXPECT_EQ(got.crc, expected.crc);
      EXPECT_EQ(got.overflow, expected.overflow);
      EXPECT_TRUE(got.packed == expected.packed) << "packed bytes differ";
    }
    EXPECT_EQ(split.split_counts.answers_differing, 0u);
  }

  Engine one;
  Engine split;
  Engine unchecked;
  Scratch scratch;
};

TEST_F(SplitSearchTest, AdversarialInputsPackAsOnOneThread) {
  for (const Input& input : adversarial_inputs()) expect_same(input.name, input.data);
  const SplitCounts& c = split.split_counts;
  EXPECT_GT(c.answers_checked, 2000000u);
  EXPECT_GT(c.chunks, 500u);
  // The proof's slow paths ran: chunks started again, some from the file's
  // start, and ends that needed a longer warm-up.
  EXPECT_GT(c.escalations, 0u);
  EXPECT_GT(c.exact_starts, 0u);
  EXPECT_GT(c.tail_escalations, 0u);
  // Ends began from a helper's warm-up, as in the program's runs.
  EXPECT_GT(c.tails_warmed, 0u);
  EXPECT_GT(unchecked.split_counts.tails_warmed, 0u);
  std::printf("split search: %llu files, %llu chunks, %llu escalations (%llu from the start), %llu ends, "
              "%llu end escalations, %llu answers checked, %llu reads of a chunk at work, "
              "%llu ends warmed up ahead\n",
              static_cast<unsigned long long>(c.files), static_cast<unsigned long long>(c.chunks),
              static_cast<unsigned long long>(c.escalations), static_cast<unsigned long long>(c.exact_starts),
              static_cast<unsigned long long>(c.tails), static_cast<unsigned long long>(c.tail_escalations),
              static_cast<unsigned long long>(c.answers_checked),
              static_cast<unsigned long long>(c.partial_reads + unchecked.split_counts.partial_reads),
              static_cast<unsigned long long>(c.tails_warmed + unchecked.split_counts.tails_warmed));
}

TEST_F(SplitSearchTest, FilesAroundEveryChunkBoundaryPackAsOnOneThread) {
  // Sizes a few bytes around multiples of the chunk and around the end's
  // reach (two longest matches), for text and for a period near 256.
  const Bytes text = words(20000, 11, 16);
  const Bytes period = periodic(20000, 257, 12, 0);
  std::vector<size_t> sizes;
  for (size_t boundary : {1100u, 3000u, 6000u, 9000u, 12000u, 15000u}) {
    for (size_t delta = 0; delta <= 6; ++delta) {
      sizes.push_back(boundary - 3 + delta);
      sizes.push_back(boundary + 512 - 3 + delta);
    }
  }
  for (size_t n : sizes) {
    expect_same("text", Bytes(text.begin(), text.begin() + static_cast<long>(n)));
    expect_same("period 257", Bytes(period.begin(), period.begin() + static_cast<long>(n)));
  }
}

TEST_F(SplitSearchTest, ChunksShorterThanAMatchPackAsOnOneThread) {
  // The parse passes over a match's inside at once: with chunks shorter
  // than the longest match one match can cross several chunks, and with
  // sizes near a chunk the answers it reads after one sit at every offset.
  for (uint32_t chunk : {37u, 255u, 256u, 257u, 1000u}) {
    SCOPED_TRACE("chunks of " + std::to_string(chunk));
    split.split.chunk = chunk;
    unchecked.split.chunk = chunk;
    // Every tiny chunk costs a whole warm-up: fewer of them.
    const size_t n = chunk < 100 ? 12000 : 25000;
    expect_same("runs near the longest match", near_longest(n, 21));
    expect_same("zeros", Bytes(n, 0));
    expect_same("mutated period 257", periodic(n, 257, 22, 997));
    expect_same("text", words(n, 23, 16));
  }
}

// Records, at every read of the input, how many items the block being
// buffered holds and how many bytes went out.
struct ItemsAtEachRead : TickHook {
  std::vector<std::pair<size_t, int64_t>> seen;
  void tick(Engine& engine) override {
    seen.emplace_back(engine.static_encoder->write_pos, engine.output->tell());
  }
};

TEST_F(SplitSearchTest, EachReadComesBetweenTheSameItemsAsOnOneThread) {
  // The parse passes over a match's inside at once, yet a read of the
  // input (and its progress tick) must come after the same item as on one
  // thread, whether the slide falls on a decision, inside a match or at a
  // match's very end.
  const std::vector<Input> inputs = {{"text", words(200000, 31, 16)},
                                     {"runs near the longest match", near_longest(150000, 32)},
                                     {"mutated period 257", periodic(150000, 257, 33, 997)},
                                     {"zeros", Bytes(100000, 0)}};
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    ItemsAtEachRead expected, got;
    one.tick_hook = &expected;
    unchecked.tick_hook = &got;
    const uint64_t files = unchecked.split_counts.files;
    EXPECT_TRUE(encode(one, input.data, scratch).packed == encode(unchecked, input.data, scratch).packed);
    one.tick_hook = nullptr;
    unchecked.tick_hook = nullptr;
    EXPECT_EQ(unchecked.split_counts.files, files + 1) << "the search was not split";
    EXPECT_GT(expected.seen.size(), 10u);
    EXPECT_TRUE(got.seen == expected.seen) << "a read came after another item";
  }
}

TEST(SplitSearchMatchCheck, SameBytesSeesEveryDifferenceInsideAndNoneOutside) {
  // Two copies with 8 bytes of other values behind each: whatever lies past
  // the length is read but never counts; one byte changed anywhere inside
  // does, overlapping runs (a match one byte back) included.
  std::mt19937 gen(41);
  Bytes buffer(700);
  for (auto& b : buffer) b = static_cast<uint8_t>(gen());
  for (unsigned length = 1; length <= 260; ++length) {
    Bytes a(buffer.begin(), buffer.begin() + length);
    Bytes b = a;
    for (int k = 0; k < 8; ++k) {
      a.push_back(static_cast<uint8_t>(gen()));
      b.push_back(static_cast<uint8_t>(~a.back()));
    }
    ASSERT_TRUE(same_bytes(a.data(), b.data(), length)) << length;
    for (unsigned at = 0; at < length; ++at) {
      b[at] ^= 0x10;
      ASSERT_FALSE(same_bytes(a.data(), b.data(), length)) << length << ", differing at " << at;
      b[at] ^= 0x10;
    }
  }
  Bytes run(300, 'z');
  EXPECT_TRUE(same_bytes(run.data() + 1, run.data(), 256));
  run[200] = 'y';
  EXPECT_FALSE(same_bytes(run.data() + 1, run.data(), 256));
}

TEST_F(SplitSearchTest, AnInputThatIsNotTheSizeItHadIsAReadError) {
  // The helpers read the size the job gives; a file that shrank or grew
  // since must end as the read error, never as data that does not match.
  const Bytes data = words(120000, 13, 16);
  for (long delta : {-20000L, -1L, 1L, 30000L}) {
    SCOPED_TRACE("the input is " + std::to_string(delta) + " bytes off its size");
    const Bytes actual(data.begin(), data.begin() + 90000 + delta);
    test::JobStreams streams(actual, scratch.path("packed.bin"));
    CoderJob job;
    job.input = streams.in;
    job.output = streams.out;
    job.original_size = 90000;
    try {
      encode_job(unchecked, job);
      ADD_FAILURE() << "no error";
    } catch (const FatalCaught& caught) {
      EXPECT_EQ(caught.message, Fatal::read_error);
    }
  }
}

TEST_F(SplitSearchTest, TheSmallDictionaryPacksAsOnOneThread) {
  platform::set_largest_free_block_for_tests(120000);
  Engine small_one, small_split;
  ASSERT_EQ(small_one.prepare_encoder(kStatic5), kStatic4);
  ASSERT_EQ(small_split.prepare_encoder(kStatic5), kStatic4);
  small_split.split = split.split;
  Engine small_unchecked;
  ASSERT_EQ(small_unchecked.prepare_encoder(kStatic5), kStatic4);
  small_unchecked.split = unchecked.split;
  for (const Input& input : adversarial_inputs()) {
    SCOPED_TRACE(input.name);
    const Encoded expected = encode(small_one, input.data, scratch);
    EXPECT_TRUE(encode(small_split, input.data, scratch).packed == expected.packed) << "packed bytes differ";
    EXPECT_TRUE(encode(small_unchecked, input.data, scratch).packed == expected.packed) << "packed bytes differ";
  }
  EXPECT_EQ(small_split.split_counts.files, adversarial_inputs().size());
  EXPECT_EQ(small_split.split_counts.answers_differing, 0u);
}

// The answers waiting in slots stay within the budget the run gives the
// search, and the helpers within the slots, whatever the number of threads;
// the bytes stay those of one thread.
TEST_F(SplitSearchTest, TheAnswersKeepWithinTheirBudget) {
  const Bytes data = words(60000, 21, 16);
  const uint64_t per_slot = 3 * uint64_t{split.split.chunk};
  struct Case {
    uint64_t budget;
    size_t most_slots;
  };
  for (const Case c : {Case{5 * per_slot, 5}, Case{5 * per_slot + per_slot - 1, 5}, Case{2 * per_slot, 2},
                       Case{0, 20}}) {
    SCOPED_TRACE("budget " + std::to_string(c.budget));
    unchecked.split.threads = 16;
    unchecked.split.answer_budget = c.budget;
    const Encoded expected = encode(one, data, scratch);
    EXPECT_TRUE(encode(unchecked, data, scratch).packed == expected.packed) << "packed bytes differ";
    ASSERT_NE(unchecked.split_pool, nullptr);
    EXPECT_EQ(unchecked.split_pool->slots.size(), c.most_slots);
    EXPECT_LE(unchecked.split_pool->workers, unchecked.split_pool->slots.size());
  }
}

// One helper would search the whole file with the shadow bits and the
// warm-ups on top of the calling thread's own work: a run of two threads
// searches on the calling thread alone, and every count from three on
// splits over all of them.
TEST(SplitSearchThreads, TwoThreadsSearchAloneAndThreeOrMoreSplit) {
  struct Case {
    unsigned allowed;
    unsigned split;
  };
  for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 3}, Case{4, 4}, Case{15, 15}, Case{64, 64}}) {
    EXPECT_EQ(split_threads_for(c.allowed), c.split) << c.allowed << " threads";
  }
}

}  // namespace
}  // namespace qz::codec::encoder_test

// The blocks of a split search written on a coder thread: the packed bytes,
// every progress tick with the bytes put and the bytes handed to the system
// before it, the overflow that stores a file, a failing write and a read
// error are exactly those of the engine that writes its blocks itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codec/block_stage.h"
#include "codec/engine.h"
#include "codec/static_encoder.h"
#include "encoder_test_support.h"
#include "shared/services.h"

namespace qz::codec::encoder_test {
namespace {

// Where the output stood at a tick: bytes put through the stream, and bytes
// the stream had handed to the system (the file's size; 0 in memory).
struct TickPoint {
  int64_t put = 0;
  uint64_t on_disk = 0;
  bool operator==(const TickPoint&) const = default;
};

struct JobRun {
  Bytes packed;  // what reached the file, or the memory
  uint32_t packed_size = 0;
  uint16_t crc = 0;
  bool overflow = false;
  std::vector<TickPoint> ticks;
  std::optional<Fatal> fatal;
};

// The run being recorded, for the tick handler.
struct Recording {
  platform::Stream* out = nullptr;
  std::string path;  // empty: the output is in memory
  std::vector<TickPoint>* ticks = nullptr;
};
Recording& recording() {
  static Recording r;
  return r;
}

void record_tick(uint8_t) {
  Recording& r = recording();
  if (r.ticks == nullptr) return;  // a job that is not recorded
  TickPoint point;
  point.put = r.out->tell();
  if (!r.path.empty()) point.on_disk = std::filesystem::file_size(r.path);
  r.ticks->push_back(point);
}

// Text from a few hundred made-up words, with line breaks and numbers: long
// and short matches, and literals in between.
Bytes prose(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<std::string> vocabulary;
  for (int k = 0; k < 300; ++k) {
    std::string w;
    const unsigned length = 2 + gen() % 9;
    for (unsigned i = 0; i < length; ++i) w.push_back(static_cast<char>('a' + gen() % 26));
    vocabulary.push_back(w);
  }
  Bytes out;
  while (out.size() < n) {
    const std::string& w = vocabulary[std::min(gen() % 300, gen() % 300)];
    out.insert(out.end(), w.begin(), w.end());
    const unsigned r = gen() % 40;
    out.push_back(r == 0 ? '\n' : r == 1 ? static_cast<uint8_t>('0' + gen() % 10) : ' ');
  }
  out.resize(n);
  return out;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class BlockStageTest : public EncoderTest {
 protected:
  void SetUp() override {
    EncoderTest::SetUp();
    set_tick_handler(&record_tick);
    one.prepare_encoder(kStatic5);
    for (Engine* e : {&staged, &lone, &unstaged}) {
      e->prepare_encoder(kStatic5);
      e->split.threads = 4;
      e->split.smallest_file = 1;
    }
    unstaged.block_stage_mode = BlockStageMode::off;
    // Every block coded by the calling thread, each only when it must wait
    // for it: the most blocks on their way, ticks held longest.
    lone.block_stage_mode = BlockStageMode::no_coder_thread;
  }
  void TearDown() override {
    set_tick_handler(nullptr);
    EncoderTest::TearDown();
  }

  // Packs `data`, which the job takes to be `size` bytes, into a file, or
  // into `memory` bytes of memory when that is given.
  JobRun run(Engine& engine, const Bytes& data, size_t size, std::optional<size_t> memory = std::nullopt) {
    JobRun r;
    Bytes room(memory.value_or(0) + 1);
    platform::Stream* in = platform::memory_stream(data.data(), data.size());
    const std::string path = scratch.path("packed.bin");
    platform::Stream* out = memory ? platform::memory_output_stream(room.data(), *memory)
                                   : platform::create_stream(path.c_str(), 0x20);
    recording() = Recording{out, memory ? "" : path, &r.ticks};
    CoderJob job;
    job.input = in;
    job.output = out;
    job.original_size = static_cast<uint32_t>(size);
    try {
      encode_job(engine, job);
      r.packed_size = job.packed_size;
      r.crc = job.crc;
      r.overflow = engine.output_overflow;
    } catch (const FatalCaught& caught) {
      r.fatal = caught.message;
    }
    recording() = Recording{};
    if (memory) r.packed.assign(room.begin(), room.begin() + out->tell());
    platform::close_stream(out);
    platform::close_stream(in);
    if (!memory) r.packed = read_bytes(path);
    return r;
  }
  JobRun run(Engine& engine, const Bytes& data) { return run(engine, data, data.size()); }

  // Runs the job on `reference` and expects each of `engines` to do the
  // same; returns the reference's run.
  JobRun expect_as(Engine& reference, std::initializer_list<Engine*> engines, const Bytes& data, size_t size,
                   std::optional<size_t> memory = std::nullopt) {
    const JobRun expected = run(reference, data, size, memory);
    for (Engine* e : engines) {
      SCOPED_TRACE(e->block_stage_mode == BlockStageMode::no_coder_thread ? "without the coder thread"
                                                                          : "with the coder thread");
      expect_same(run(*e, data, size, memory), expected);
    }
    return expected;
  }
  JobRun expect_as_one(const Bytes& data, std::optional<size_t> memory = std::nullopt) {
    return expect_as(one, {&staged, &lone}, data, data.size(), memory);
  }

  static void expect_same(const JobRun& got, const JobRun& expected) {
    EXPECT_EQ(got.fatal, expected.fatal);
    EXPECT_EQ(got.packed_size, expected.packed_size);
    EXPECT_EQ(got.crc, expected.crc);
    EXPECT_EQ(got.overflow, expected.overflow);
    EXPECT_TRUE(got.packed == expected.packed) << "packed bytes differ (" << got.packed.size() << " and "
                                               << expected.packed.size() << " bytes)";
    ASSERT_EQ(got.ticks.size(), expected.ticks.size());
    for (size_t k = 0; k < got.ticks.size(); ++k) {
      ASSERT_EQ(got.ticks[k], expected.ticks[k]) << "tick " << k;
    }
  }

  Engine one;
  Engine staged;
  Engine lone;
  Engine unstaged;
  Scratch scratch;
};

TEST_F(BlockStageTest, EveryInputGivesTheSameBytesWritesAndTicks) {
  struct Case {
    const char* name;
    Bytes data;
  };
  const Case cases[] = {
      {"prose", prose(1200000, 1)},
      {"prose of an odd size", prose(1000003, 2)},
      {"prose, noise, prose", joined({prose(500000, 3), random_bytes(300000, 4), prose(400001, 5)})},
      // Output that comes within a few blocks of the input's size: the
      // blocks near the end are written in step.
      {"noise, then a little prose", joined({random_bytes(900000, 6), prose(100000, 7)})},
      // Output that outgrows the input: the file is stored.  Noise
      // outgrows its size by the tables of each block, a few tenths of a
      // per cent, so this happens in the last block or the one before.
      {"noise", random_bytes(700001, 8)},
      {"prose, then noise", joined({prose(30000, 9), random_bytes(800000, 10)})},
      // Two blocks or so, outgrowing the input in the last one.
      {"a little noise", random_bytes(30000, 11)},
      {"zeros", Bytes(900000, 0)},
      {"a small file", prose(5000, 12)},
  };
  uint64_t stored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JobRun expected = expect_as_one(c.data);
    EXPECT_FALSE(expected.fatal.has_value());
    EXPECT_FALSE(expected.ticks.empty());
    if (expected.overflow) ++stored;
  }
  const BlockStageCounts& n = staged.stage_counts;
  EXPECT_EQ(n.jobs, std::size(cases));
  EXPECT_EQ(one.stage_counts.jobs, 0u);
  EXPECT_EQ(unstaged.stage_counts.jobs, 0u);
  EXPECT_GT(n.blocks, 200u);
  EXPECT_GT(n.blocks_in_step, 0u);
  EXPECT_EQ(stored, 2u);
  EXPECT_EQ(n.overflows, stored);
  EXPECT_EQ(lone.stage_counts.overflows, stored);
  EXPECT_EQ(lone.stage_counts.blocks_coded_here, lone.stage_counts.blocks);
  EXPECT_GT(lone.stage_counts.waits, 100u);
  std::printf("block stage: %llu jobs, %llu blocks, %llu written in step, %llu waits for a buffer, "
              "%llu coded on the calling thread, %llu overflows (%llu before the last block)\n",
              static_cast<unsigned long long>(n.jobs), static_cast<unsigned long long>(n.blocks),
              static_cast<unsigned long long>(n.blocks_in_step), static_cast<unsigned long long>(n.waits),
              static_cast<unsigned long long>(n.blocks_coded_here), static_cast<unsigned long long>(n.overflows),
              static_cast<unsigned long long>(n.early_overflows));
}

TEST_F(BlockStageTest, SmallBlocksOfNoiseOutgrowTheInputBlocksBeforeTheEnd) {
  // With the symbol buffer of a short memory (4,096 bytes) noise grows by
  // more than a per cent: the budget runs out many blocks before the end,
  // and the blocks up to there are written in step.
  platform::set_largest_free_block_for_tests(152576);
  Engine small_one, small_staged, small_lone;
  for (Engine* e : {&small_one, &small_staged, &small_lone}) {
    ASSERT_EQ(e->prepare_encoder(kStatic5), kStatic5);
    ASSERT_EQ(e->static_encoder->buffer_size, 4096u);
  }
  small_staged.split = staged.split;
  small_lone.split = staged.split;
  small_lone.block_stage_mode = BlockStageMode::no_coder_thread;
  const Bytes inputs[] = {random_bytes(1000000, 21), random_bytes(2100003, 22),
                          joined({prose(200000, 23), random_bytes(1300000, 24)}),
                          joined({random_bytes(1300000, 25), prose(30000, 26)})};
  for (const Bytes& data : inputs) {
    SCOPED_TRACE(std::to_string(data.size()) + " bytes");
    expect_as(small_one, {&small_staged, &small_lone}, data, data.size());
  }
  const BlockStageCounts& n = small_staged.stage_counts;
  EXPECT_EQ(n.jobs, std::size(inputs));
  EXPECT_GE(n.early_overflows, 2u);
  EXPECT_GT(n.blocks_in_step, n.early_overflows);
  EXPECT_EQ(small_lone.stage_counts.early_overflows, n.early_overflows);
}

TEST_F(BlockStageTest, ALastBlockOfAFewItemsIsWrittenAsOnOneThread) {
  // Where the blocks of a prose file end, from its parse: sizes just past
  // a block's first item leave a last block of one item or a few.
  const Bytes data = prose(200000, 13);
  Engine parser;
  const std::vector<Item> items = parse_items(parser, data, scratch);
  const size_t fill_limit = one.static_encoder->fill_limit;
  std::vector<size_t> block_starts;  // input offsets of each block's first item
  size_t write_pos = 0, offset = 0;
  unsigned flag_mask = 1;
  for (const Item& it : items) {
    flag_mask = ((flag_mask >> 1) | (flag_mask << 7)) & 0xFF;
    if (flag_mask == 0x80) {
      if (write_pos >= fill_limit) {
        block_starts.push_back(offset);
        write_pos = 0;
      }
      ++write_pos;
    }
    write_pos += it.code >= 256 ? 3 : 1;
    offset += it.code >= 256 ? it.code - 253u : 1u;
  }
  ASSERT_GE(block_starts.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    for (size_t extra : {1u, 2u, 3u, 5u, 9u, 17u, 40u}) {
      const size_t size = block_starts[k] + extra;
      SCOPED_TRACE(std::to_string(size) + " bytes");
      const Bytes prefix(data.begin(), data.begin() + static_cast<long>(size));
      expect_as_one(prefix);
    }
  }
  EXPECT_GT(staged.stage_counts.tiny_last_blocks, 10u);
}

TEST_F(BlockStageTest, AFailingWriteFailsAtTheSameByteAfterTheSameTicks) {
  // The output takes only so many bytes, like a disk that fills up.
  const Bytes data = joined({prose(600000, 14), random_bytes(200000, 15), prose(500000, 16)});
  for (size_t room : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{30001}, size_t{150000},
                      size_t{400000}}) {
    SCOPED_TRACE(std::to_string(room) + " bytes of room");
    EXPECT_EQ(expect_as_one(data, room).fatal, Fatal::write_failure);
  }
  // The engines are sound for the next job.
  expect_as_one(data);
  EXPECT_EQ(staged.stage_counts.jobs, 8u);
}

TEST_F(BlockStageTest, AReadErrorComesAfterTheBlocksAndTicksBeforeIt) {
  // An input that is not the size the job was given ends in the read error
  // of the split search; every block and tick from before it is out first.
  const Bytes data = joined({prose(700000, 17), random_bytes(100000, 18), prose(700000, 19)});
  for (long delta : {-700000L, -300001L, -1L, 1L, 50000L}) {
    SCOPED_TRACE("the input is " + std::to_string(delta) + " bytes off its size");
    const size_t size = 1400000;
    const Bytes actual(data.begin(), data.begin() + static_cast<long>(size) + delta);
    const JobRun expected = expect_as(unstaged, {&staged, &lone}, actual, size);
    EXPECT_EQ(expected.fatal, Fatal::read_error);
    EXPECT_FALSE(expected.ticks.empty());
  }
  expect_as_one(data);
}

TEST_F(BlockStageTest, AJobWhoseTicksGoToAHookWritesItsOwnBlocks) {
  struct CountingHook final : TickHook {
    void tick(Engine&) override { ++ticks; }
    unsigned ticks = 0;
  } hook;
  staged.tick_hook = &hook;
  const Bytes data = prose(1100000, 20);
  const JobRun expected = run(one, data);
  const JobRun got = run(staged, data);
  staged.tick_hook = nullptr;
  EXPECT_TRUE(got.packed == expected.packed);
  EXPECT_EQ(hook.ticks, expected.ticks.size());
  EXPECT_EQ(staged.stage_counts.jobs, 0u);
}

}  // namespace
}  // namespace qz::codec::encoder_test

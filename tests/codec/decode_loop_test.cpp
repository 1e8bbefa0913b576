// The decoding job around the symbols: window, matches, output, CRC and
// progress, driven by "-qz5-" streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec/engine.h"
#include "decoder_test_support.h"
#include "platform/stream.h"
#include "support/fatal_catcher.h"

namespace qz::codec::test {
namespace {

// What the job must produce: literals and matches copied one byte at a time
// through a 16384-byte ring that starts as spaces.
struct Reference {
  std::vector<uint8_t> ring = std::vector<uint8_t>(16384, ' ');
  size_t at = 0;
  Bytes out;
  void literal(uint8_t b) {
    ring[at] = b;
    at = (at + 1) % 16384;
    out.push_back(b);
  }
  void match(unsigned length, unsigned position) {
    size_t from = (at + 16384 - position - 1) % 16384;
    for (unsigned k = 0; k < length; ++k) {
      uint8_t b = ring[from];
      from = (from + 1) % 16384;
      literal(b);
    }
  }
};

// A stream of several blocks with random codes (long ones included) and a
// random mix of literals and matches of every length and distance.
struct RandomStream {
  Bytes packed;
  Bytes want;
};

RandomStream random_stream(uint32_t seed, size_t at_least, unsigned block_symbols = 3000) {
  std::mt19937 rng(seed);
  BitWriter out;
  Reference ref;
  while (ref.out.size() < at_least) {
    StaticBlock block(random_complete_lengths(kPreCodeCount, rng), random_complete_lengths(kSymbolCount, rng),
                      random_complete_lengths(kPositionClasses, rng));
    uint16_t count = static_cast<uint16_t>(1 + rng() % block_symbols);
    block.put_head(out, count);
    for (unsigned i = 0; i < count; ++i) {
      if (rng() % 2 == 0) {
        uint8_t b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 'a' + rng() % 4);
        block.put_literal(out, b);
        ref.literal(b);
      } else {
        unsigned length = rng() % 4 == 0 ? 3 + rng() % 254 : 3 + rng() % 12;
        unsigned position = rng() % 3 == 0 ? rng() % 8192 : rng() % 16;
        block.put_match(out, length, position);
        ref.match(length, position);
      }
    }
  }
  return {out.bytes(), ref.out};
}

TEST(DecodeLoop, RandomBlocksMatchTheByteByByteReference) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    RandomStream s = random_stream(seed, 60000);
    Engine engine;
    Decoded d = run_decode(engine, s.packed, static_cast<uint32_t>(s.want.size()), Source::file);
    ASSERT_EQ(d.bytes.size(), s.want.size()) << seed;
    EXPECT_TRUE(d.bytes == s.want) << seed;
    EXPECT_EQ(d.crc, crc_of(s.want));
    EXPECT_EQ(d.ticks, static_cast<int>((s.want.size() + 8191) / 8192));
  }
}

// The table row's three operations, called one by one as any other
// method's are, read the same symbols as the job's own loop.
TEST(DecodeLoop, RowOperationsReadTheSameSymbolsAsTheJob) {
  RandomStream s = random_stream(21, 40000);
  Engine engine;
  platform::Stream* in = platform::memory_stream(s.packed.data(), s.packed.size());
  engine.input = in;
  engine.packed_left = static_cast<int32_t>(s.packed.size());
  const DecoderEntry& row = kDecoderTable[kStatic5];
  row.decode_begin(engine);
  Reference ref;
  while (ref.out.size() < s.want.size()) {
    uint16_t symbol = row.decode_symbol(engine);
    if (symbol < 256) {
      ref.literal(static_cast<uint8_t>(symbol));
    } else {
      ref.match(symbol - 253, row.decode_position(engine, static_cast<uint16_t>(ref.at)));
    }
  }
  platform::close_stream(in);
  EXPECT_TRUE(ref.out == s.want);
  EXPECT_EQ(kDecoderTable[kStatic4].decode_symbol, row.decode_symbol);
}

TEST(DecodeLoop, JobFromMemoryWithoutOutputOnlyComputesTheCrc) {
  RandomStream s = random_stream(9, 1500, 400);
  ASSERT_LE(s.packed.size(), 4096u);
  Engine engine;
  Decoded d = run_decode(engine, s.packed, static_cast<uint32_t>(s.want.size()), Source::memory, false);
  EXPECT_TRUE(d.bytes.empty());
  EXPECT_EQ(d.crc, crc_of(s.want));
}

TEST(DecodeLoop, OriginalSizeZeroStillStartsTheMethodButProducesNothing) {
  BitWriter out;
  put_single_value_head(out, 0, 'A', 0);
  Engine engine;
  Decoded d = run_decode(engine, out.bytes(), 0, Source::file);
  EXPECT_TRUE(d.bytes.empty());
  EXPECT_EQ(d.crc, 0);
  EXPECT_EQ(d.ticks, 0);
  EXPECT_EQ(d.input_position, 2);  // the bit reader's first two bytes
}

TEST(DecodeLoop, MatchesAtTheStartCopySpaces) {
  for (unsigned position_class : {0u, 1u, 13u}) {
    BitWriter out;
    put_single_value_head(out, 0, 10 + 253, position_class);
    Engine engine;
    Decoded d = run_decode(engine, out.bytes(), 30);
    EXPECT_EQ(d.bytes, Bytes(30, ' ')) << position_class;
  }
}

// The window also serves as the copy buffer and the other methods' window:
// whatever an earlier job left in it, a job starts from spaces, both when
// it never fills the window and when it goes round it.
TEST(DecodeLoop, WindowLeftDirtyByEarlierUseStillStartsAsSpaces) {
  Engine engine;
  for (uint32_t seed : {31u, 32u, 33u}) {
    for (size_t size : {size_t{700}, size_t{9000}, size_t{40000}}) {
      RandomStream s = random_stream(seed, size, 500);
      std::memset(engine.work_area(), 'x', kWorkAreaSize);
      Decoded d = run_decode(engine, s.packed, static_cast<uint32_t>(s.want.size()), Source::file);
      EXPECT_TRUE(d.bytes == s.want) << seed << " " << size;
    }
  }
  BitWriter out;
  put_single_value_head(out, 0, 10 + 253, 13);
  std::memset(engine.work_area(), 'x', kWorkAreaSize);
  EXPECT_EQ(run_decode(engine, out.bytes(), 30).bytes, Bytes(30, ' '));
}

TEST(DecodeLoop, WindowSizedOutputAndProgressTicks) {
  struct Case {
    uint32_t size;
    uint16_t dictionary_bits;
    int ticks;
  };
  for (Case c : {Case{16384, 13, 2}, Case{16384, 12, 4}, Case{16385, 13, 3}, Case{8191, 13, 1},
                 Case{1, 11, 1}, Case{40000, 11, 20}}) {
    BitWriter out;
    put_single_value_head(out, 0, 'A', 0);
    Engine engine;
    Decoded d = run_decode(engine, out.bytes(), c.size, Source::memory, true, 5, -1, c.dictionary_bits);
    EXPECT_EQ(d.bytes, Bytes(c.size, 'A')) << c.size;
    EXPECT_EQ(d.ticks, c.ticks) << c.size << " " << c.dictionary_bits;
  }
}

TEST(DecodeLoop, MatchesAcrossTheWindowEnd) {
  // Literals up to just before the end of the window, then matches whose
  // destination, source, or both cross it, overlapping and not.
  std::vector<uint8_t> symbols(kSymbolCount, 9);
  for (int s = 0; s < 2; ++s) symbols[s] = 8;  // 2 x 8 + 508 x 9 bits
  std::vector<uint8_t> positions(kPositionClasses, 4);
  positions[0] = positions[1] = 3;
  std::vector<uint8_t> pre(kPreCodeCount, 5);
  for (int s = 0; s < 13; ++s) pre[s] = 4;
  StaticBlock block(pre, symbols, positions);
  Engine engine;
  BitWriter out;
  Reference ref;
  block.put_head(out, 0);
  std::mt19937 rng(4);
  auto literal = [&](uint8_t b) { block.put_literal(out, b), ref.literal(b); };
  auto match = [&](unsigned l, unsigned p) { block.put_match(out, l, p), ref.match(l, p); };
  for (int i = 0; i < 16384 - 5; ++i) literal(static_cast<uint8_t>(rng()));
  match(20, 2);       // overlapping, destination crosses
  match(256, 8191);   // source far back
  for (int i = 0; ref.at != 16384 - 3; ++i) literal(static_cast<uint8_t>(i));
  match(9, 5000);     // destination crosses, source does not
  for (int i = 0; ref.at != 2; ++i) literal(static_cast<uint8_t>(i * 7));
  match(10, 4);       // source crosses back over the end
  match(256, 0);      // a run of one byte
  match(200, 7);      // a run of seven
  match(3, 4095);
  Decoded d = run_decode(engine, out.bytes(), static_cast<uint32_t>(ref.out.size()), Source::file);
  EXPECT_TRUE(d.bytes == ref.out);
}

// Sizes are unsigned 32-bit: an entry of 2 GiB or more is decoded, not
// taken for an empty one.  The job is stopped from its progress ticks
// once it has shown that it runs.
TEST(DecodeLoop, EntriesOfTwoGigabytesAndMoreAreDecoded) {
  struct Enough {};
  static int ticks;
  ticks = 0;
  set_tick_handler([](uint8_t) {
    if (++ticks == 3) throw Enough{};
  });
  BitWriter out;
  put_single_value_head(out, 0, 'A', 0);
  CoderJob job = memory_job(out.bytes(), 0x80000000u + 5);
  Engine engine;
  bool stopped = false;
  try {
    decode_job(engine, job);
  } catch (const Enough&) {
    stopped = true;
  }
  set_tick_handler(nullptr);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(ticks, 3);
}

TEST(DecodeLoop, FinalMatchIsCopiedInFull) {
  BitWriter out;
  put_single_value_head(out, 1, 'K', 0);
  put_single_value_head(out, 0, 10 + 253, 0);
  Engine engine;
  Decoded d = run_decode(engine, out.bytes(), 5);
  // The size is checked between symbols: the match that carries the output
  // past it is still written whole, and the CRC covers it.
  EXPECT_EQ(d.bytes, Bytes(11, 'K'));
  EXPECT_EQ(d.crc, crc_of(d.bytes));
  EXPECT_LT(engine.original_left, 0);
}

TEST(DecodeLoop, MethodsWithoutADecoderAreBrokenArchives) {
  BitWriter out;
  put_single_value_head(out, 0, 'A', 0);
  for (uint16_t method : {uint16_t{0}, uint16_t{8}, uint16_t{9}, uint16_t{0xFFFF}}) {
    Engine engine;
    auto fatal = qz::test::catch_fatal([&] { run_decode(engine, out.bytes(), 10, Source::memory, false, method); });
    ASSERT_TRUE(fatal.has_value()) << method;
    EXPECT_EQ(fatal->role, Fatal::broken_archive);
  }
}

TEST(DecodeLoop, FailedOutputWriteIsFatal) {
  platform::Stream* full = platform::open_stream("/dev/full", "r+b");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
  BitWriter out;
  put_single_value_head(out, 0, 'A', 0);
  CoderJob job = memory_job(out.bytes(), 100);
  job.output = full;
  Engine engine;
  auto fatal = qz::test::catch_fatal([&] { decode_job(engine, job); });
  platform::close_stream(full);
  ASSERT_TRUE(fatal.has_value());
  EXPECT_EQ(fatal->role, Fatal::write_failure);
}

}  // namespace
}  // namespace qz::codec::test

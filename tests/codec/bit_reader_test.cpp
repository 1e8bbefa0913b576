#include <gtest/gtest.h>

#include <random>

#include "codec/bit_input.h"
#include "codec/engine.h"
#include "decoder_test_support.h"
#include "platform/stream.h"
#include "support/fatal_catcher.h"

namespace qz::codec::test {
namespace {

// An engine reading `bytes` of which the first `budget` belong to the data.
struct Reader {
  Engine engine;
  platform::Stream* stream;
  Reader(const Bytes& bytes, int32_t budget) : stream(platform::memory_stream(bytes.data(), bytes.size())) {
    engine.input = stream;
    engine.packed_left = budget;
  }
  ~Reader() { platform::close_stream(stream); }
};

// Bit i of the stream, most significant first; zero past the budget.
unsigned bit_at(const Bytes& bytes, size_t budget, size_t i) {
  if (i / 8 >= budget) return 0;
  return (bytes[i / 8] >> (7 - i % 8)) & 1;
}

TEST(BitReader, ReadsMostSignificantBitFirstAcrossBytes) {
  Bytes bytes{0xA5, 0x3C, 0xFF, 0x01};
  Reader r(bytes, 4);
  r.engine.start_bit_input();
  EXPECT_EQ(r.engine.bit_buffer, 0xA53C);
  EXPECT_EQ(r.engine.read_bits(0), 0);
  EXPECT_EQ(r.engine.read_bits(3), 0b101);
  EXPECT_EQ(r.engine.read_bits(7), 0b0010100);
  EXPECT_EQ(r.engine.read_bits(16), 0b1111001111111100);
  EXPECT_EQ(r.engine.read_bits(6), 0b000001);
  EXPECT_EQ(r.engine.read_bits(16), 0);  // past the data
}

// Random interleavings of skips (also longer than 16 bits) and reads agree
// with the bits taken one by one from the bytes, zeros past the budget.
TEST(BitReader, SkipsAndReadsMatchTheBitsInOrder) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    Bytes bytes(64);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    size_t budget = rng() % 65;
    Reader r(bytes, static_cast<int32_t>(budget));
    r.engine.start_bit_input();
    size_t at = 0;
    while (at < 8 * 64 + 64) {
      if (rng() % 3 == 0) {
        int n = rng() % 40;
        r.engine.skip_bits(n);
        at += n;
      } else {
        int n = rng() % 17;
        uint32_t want = 0;
        for (int k = 0; k < n; ++k) want = (want << 1) | bit_at(bytes, budget, at + k);
        ASSERT_EQ(r.engine.read_bits(n), want) << "round " << round << " bit " << at << " n " << n;
        at += n;
      }
      uint32_t peek = 0;
      for (int k = 0; k < 16; ++k) peek = (peek << 1) | bit_at(bytes, budget, at + k);
      ASSERT_EQ(r.engine.bit_buffer, peek);
    }
  }
}

// The loop's local reader takes several bytes at a time where it can;
// whenever it hands its registers back they, the budget, the past-end count
// and the stream position are those of the engine's byte-by-byte reader
// after the same reads.
TEST(BitReader, LocalReaderHandsBackTheEngineReadersState) {
  std::mt19937 rng(5);
  for (int round = 0; round < 200; ++round) {
    Bytes bytes(1 + rng() % 80);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    const int32_t budget = static_cast<int32_t>(rng() % (bytes.size() + 1));
    Reader plain(bytes, budget), local(bytes, budget);
    plain.engine.start_bit_input();
    local.engine.start_bit_input();
    LocalBits bits(local.engine);
    for (int op = 0; op < 120; ++op) {
      const int n = static_cast<int>(rng() % 17);
      if (rng() % 2 == 0) {
        ASSERT_EQ(bits.peek(), plain.engine.bit_buffer) << round << " " << op;
        plain.engine.skip_bits(n);
        bits.skip(n);
      } else {
        ASSERT_EQ(bits.value(n), plain.engine.read_bits(n)) << round << " " << op;
      }
      if (rng() % 7 == 0) {
        bits.store();
        const Engine& a = plain.engine;
        const Engine& b = local.engine;
        ASSERT_EQ(b.bit_buffer, a.bit_buffer) << round << " " << op;
        ASSERT_EQ(b.spare_byte, a.spare_byte) << round << " " << op;
        ASSERT_EQ(b.spare_bits, a.spare_bits) << round << " " << op;
        ASSERT_EQ(b.packed_left, a.packed_left) << round << " " << op;
        ASSERT_EQ(b.bytes_past_end, a.bytes_past_end) << round << " " << op;
        ASSERT_EQ(local.stream->tell(), plain.stream->tell()) << round << " " << op;
        // The engine's own reader goes on from there, or the local one again.
        if (rng() % 2 == 0) {
          local.engine.skip_bits(n);
          plain.engine.skip_bits(n);
        }
        bits.load();
      }
    }
  }
}

TEST(BitReader, NeverFetchesPastThePackedBytes) {
  Bytes bytes{0x81, 0x42, 0x99, 0x99, 0x99};
  Reader r(bytes, 2);
  r.engine.start_bit_input();
  EXPECT_EQ(r.engine.read_bits(16), 0x8142);
  r.engine.skip_bits(1000);
  EXPECT_EQ(r.engine.read_bits(16), 0);
  EXPECT_EQ(r.stream->tell(), 2);  // the bytes behind the data stay unread
}

TEST(BitReader, InputEndingBeforeThePackedSizeIsAReadError) {
  Bytes bytes{0x12, 0x34, 0x56};
  Reader r(bytes, 10);
  auto fatal = qz::test::catch_fatal([&] {
    r.engine.start_bit_input();
    r.engine.skip_bits(64);
  });
  ASSERT_TRUE(fatal.has_value());
  EXPECT_EQ(fatal->role, Fatal::read_error);
}

TEST(BitReader, DirectByteReadsIgnoreTheBudgetAndEndWithMinusOne) {
  Bytes bytes{0x00, 0xFF, 0x7E};
  Reader r(bytes, 0);
  EXPECT_EQ(r.engine.read_input_byte(), 0x00);
  EXPECT_EQ(r.engine.read_input_byte(), 0xFF);
  EXPECT_EQ(r.engine.read_input_byte(), 0x7E);
  EXPECT_EQ(r.engine.read_input_byte(), -1);
  EXPECT_EQ(r.engine.read_input_byte(), -1);
}

}  // namespace
}  // namespace qz::codec::test

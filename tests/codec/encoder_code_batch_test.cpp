// The batched code writer of the block items against the one-code bit
// writer: the same bytes, the same overflow point and the same registers
// for every budget, including budgets that run out in the middle of a code
// and exactly at a byte boundary.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/code_batch.h"
#include "encoder_test_support.h"

namespace qz::codec::encoder_test {
namespace {

struct Code {
  int n;
  uint16_t code;
};

struct Outcome {
  Bytes bytes;
  size_t codes_taken = 0;  // codes sent before (and including) the one that overflowed
  bool overflow = false;
  int32_t packed_left = 0;
  uint8_t spare_byte = 0;
  uint8_t spare_bits = 0;
  bool operator==(const Outcome&) const = default;
};

// Left-aligned codes of 0 to 16 bits, the mix the block items send.
std::vector<Code> random_codes(size_t count, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<Code> codes;
  for (size_t i = 0; i < count; ++i) {
    const int n = static_cast<int>(gen() % 17);
    const uint16_t value = n == 0 ? 0 : static_cast<uint16_t>((gen() & 0xFFFF) & ~((1u << (16 - n)) - 1));
    codes.push_back({n, value});
  }
  return codes;
}

// Sends `codes` (after a few bits already pending) with a budget of
// `budget` bytes, one way or the other, and reads back what was written.
Outcome send(const std::vector<Code>& codes, int32_t budget, bool batched, const Scratch& scratch) {
  Engine engine;
  const std::string path = scratch.path(batched ? "batched.bin" : "single.bin");
  engine.output = platform::create_stream(path.c_str(), 0x20);
  EXPECT_NE(engine.output, nullptr);
  engine.packed_left = budget;
  engine.output_overflow = false;
  engine.start_bit_output();
  engine.write_code(3, 0xA000);  // three bits pending before the run

  Outcome o;
  if (batched) {
    CodeBatch bits(engine);
    bool open = true;
    for (const Code& c : codes) {
      ++o.codes_taken;
      if (!bits.put(c.n, c.code)) {
        open = false;
        break;
      }
    }
    if (open) bits.finish();
  } else {
    for (const Code& c : codes) {
      ++o.codes_taken;
      engine.write_code(c.n, c.code);
      if (engine.output_overflow) break;
    }
  }
  o.overflow = engine.output_overflow;
  o.packed_left = engine.packed_left;
  o.spare_byte = engine.spare_byte;
  o.spare_bits = engine.spare_bits;
  EXPECT_EQ(platform::close_stream(engine.output), 0);
  engine.output = nullptr;
  o.bytes = read_bytes(path);
  return o;
}

TEST_F(EncoderTest, BatchedCodesMatchSingleCodesForEveryBudget) {
  Scratch scratch;
  const std::vector<Code> codes = random_codes(400, 11);
  const Outcome unlimited = send(codes, 1 << 20, false, scratch);
  ASSERT_FALSE(unlimited.overflow);
  const int32_t needed = static_cast<int32_t>(unlimited.bytes.size());
  ASSERT_GT(needed, 100);
  for (int32_t budget = 0; budget <= needed + 1; ++budget) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    const Outcome single = send(codes, budget, false, scratch);
    const Outcome batched = send(codes, budget, true, scratch);
    ASSERT_EQ(single.overflow, budget < needed);
    ASSERT_EQ(batched, single);
  }
}

// Long runs of 16-bit codes fill the register to its limit between drains.
TEST_F(EncoderTest, BatchedFullWidthCodesMatchSingleCodes) {
  Scratch scratch;
  std::vector<Code> codes;
  for (int i = 0; i < 200; ++i) codes.push_back({16, static_cast<uint16_t>(0x8001u * (i + 1))});
  for (int i = 0; i < 50; ++i) codes.push_back({i % 2 ? 7 : 9, static_cast<uint16_t>(0xFF80)});
  for (const int32_t budget : {0, 1, 7, 8, 200, 399, 400, 401, 1 << 20}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    EXPECT_EQ(send(codes, budget, true, scratch), send(codes, budget, false, scratch));
  }
}

}  // namespace
}  // namespace qz::codec::encoder_test

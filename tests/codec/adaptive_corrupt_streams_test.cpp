// Damaged data of every method this area decodes ends in the broken-archive
// error, in wrong bytes of about the right count, or (data that ran out)
// in an early stop: never a crash, a hang or a read outside the tables (run
// under the sanitizers too).
#include <gtest/gtest.h>

#include <random>

#include "adaptive_test_support.h"
#include "block_packer.h"
#include "codec/engine.h"
#include "support/fatal_catcher.h"

namespace qz::codec::test {
namespace {

struct MethodCase {
  uint16_t method;
  uint16_t dictionary_bits;
};
constexpr MethodCase kMethods[] = {
    {kAdaptive1, 12}, {kAdaptive2, 13}, {kFixedTable, 13}, {kLzs, 11}, {kLz5, 12}};

// The longest match any of these methods can describe.
constexpr size_t kLongestMatch = 287;

void expect_contained(Engine& e, const MethodCase& m, const Bytes& stream, uint32_t original,
                      int64_t packed_size, const char* what) {
  Bytes out;
  auto fatal = qz::test::catch_fatal(
      [&] { out = decode(e, m.method, m.dictionary_bits, stream, original, packed_size); });
  if (fatal) {
    EXPECT_EQ(fatal->role, Fatal::broken_archive) << what << ", method " << m.method;
    return;
  }
  // Data that ran out long before the original size stops the job early
  // (the entry then counts as broken); otherwise a last match may run past
  // the end and is still written whole.
  if (e.data_exhausted) {
    EXPECT_GT(e.bytes_past_end, 64u) << what << ", method " << m.method;
    EXPECT_LT(out.size(), original) << what << ", method " << m.method;
    return;
  }
  EXPECT_GE(out.size(), original) << what << ", method " << m.method;
  EXPECT_LT(out.size(), original + kLongestMatch) << what << ", method " << m.method;
}

TEST(CorruptStreams, RandomBytesOfEveryMethod) {
  Engine e;
  std::mt19937 gen(11);
  for (const MethodCase& m : kMethods) {
    for (int round = 0; round < 40; ++round) {
      Bytes stream(1 + gen() % 3000);
      for (auto& b : stream) b = static_cast<uint8_t>(gen());
      // Mostly zero bits, for the single-value and all-zero-lengths paths.
      if (round % 4 == 0) {
        for (auto& b : stream) b &= static_cast<uint8_t>(gen());
      }
      expect_contained(e, m, stream, gen() % 30000, -1, "random");
    }
  }
}

TEST(CorruptStreams, DamagedAndCutPackerOutput) {
  Bytes data;
  std::mt19937 gen(12);
  while (data.size() < 40000) {
    const char* words[] = {"alpha ", "beta ", "gamma ", "delta\r\n"};
    for (const char* c = words[gen() % 4]; *c; ++c) data.push_back(static_cast<uint8_t>(*c));
  }
  const Bytes packed = packer::pack_qz2(data);
  Engine e;
  const MethodCase qz2{kAdaptive2, 13};
  const uint32_t original = static_cast<uint32_t>(data.size());
  // Cut short: the reader feeds zero bits after the packed size.
  expect_contained(e, qz2, packed, original, static_cast<int64_t>(packed.size() / 2), "cut");
  expect_contained(e, qz2, packed, original, 0, "no packed bytes");
  // Flipped bits anywhere.
  for (int round = 0; round < 20; ++round) {
    Bytes damaged = packed;
    for (int k = 0; k < 5; ++k) damaged[gen() % damaged.size()] ^= static_cast<uint8_t>(1u << (gen() % 8));
    expect_contained(e, qz2, damaged, original, -1, "flipped");
  }
}

}  // namespace
}  // namespace qz::codec::test

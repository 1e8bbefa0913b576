// A job whose data runs out far ahead of its original size stops early and
// says so, instead of inventing up to 4 GiB from zero bits (or end-of-file
// bytes); sound streams, whose reader only looks a few bytes ahead at the
// end, are never cut.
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
constexpr MethodCase kEveryMethod[] = {{kAdaptive1, 12}, {kAdaptive2, 13}, {kFixedTable, 13}, {kStatic4, 12},
                                       {kStatic5, 13},   {kLzs, 11},       {kLz5, 12}};

TEST(ExhaustedData, FourBytesClaimingFourGibibytesStopEarly) {
  Engine e;
  const Bytes tiny = {0x12, 0x34, 0x56, 0x78};
  for (const MethodCase& m : kEveryMethod) {
    SCOPED_TRACE(m.method);
    Bytes out;
    auto fatal = qz::test::catch_fatal([&] { out = decode(e, m.method, m.dictionary_bits, tiny, 0xFFFFFFFFu); });
    if (fatal) {
      // Zero bits that make no valid code end as a broken archive at once.
      EXPECT_EQ(fatal->role, Fatal::broken_archive);
      continue;
    }
    EXPECT_TRUE(e.data_exhausted);
    EXPECT_GT(e.bytes_past_end, 64u);
    // Stopped within a few dictionaries of running dry, not at 4 GiB.
    EXPECT_LT(out.size(), 1u << 20);
    EXPECT_EQ(e.crc().value(), out.empty() ? 0 : Crc16().update(out.data(), out.size()));
  }
}

TEST(ExhaustedData, SoundStreamsAndShortCutsAreNotCut) {
  Bytes data;
  std::mt19937 gen(5);
  while (data.size() < 70000) data.push_back(static_cast<uint8_t>("abcdefgh\n"[gen() % 9]));
  const Bytes packed = packer::pack_qz2(data);
  Engine e;
  EXPECT_EQ(decode(e, kAdaptive2, 13, packed, static_cast<uint32_t>(data.size())), data);
  EXPECT_FALSE(e.data_exhausted);
  EXPECT_LE(e.bytes_past_end, 3u);  // the reader's look-ahead only

  // A few bytes short: still decoded to the full size from zero bits.
  decode(e, kAdaptive2, 13, packed, static_cast<uint32_t>(data.size()), static_cast<int64_t>(packed.size()) - 8);
  EXPECT_FALSE(e.data_exhausted);

  // The flag belongs to one job: the next sound job clears it.
  decode(e, kAdaptive2, 13, packed, 0xFFFFFFFFu);
  EXPECT_TRUE(e.data_exhausted);
  decode(e, kAdaptive2, 13, packed, static_cast<uint32_t>(data.size()));
  EXPECT_FALSE(e.data_exhausted);
  EXPECT_LE(e.bytes_past_end, 3u);
}

}  // namespace
}  // namespace qz::codec::test

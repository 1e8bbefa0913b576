/*
 * Compares Crc16 with published check values and with bitwise_crc, a slow reference that needs no
 * tables. The register carries over from one update to the next, so the tests set or reset it
 * between independent runs. Split input, empty input, other polynomials and varied alignments must
 * all lead to the same register value.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "codec/crc16.h"

namespace qz::codec {
namespace {

// Reference: the register run one bit at a time, straight from the
// definition of a reflected CRC.
uint16_t bitwise_crc(const uint8_t* p, size_t n, uint16_t poly, uint16_t start = 0) {
  uint16_t r = start;
  for (size_t i = 0; i < n; ++i) {
    r ^= p[i];
    // The low bit leaves first, and a 1 leaving applies the polynomial. For 'A' (0x41) with 0xA001
    // the register goes 0xA021, 0xF011, 0xD809, 0xCC05, 0xC603, 0xC300, 0x6180, 0x30C0.
    for (int k = 0; k < 8; ++k) r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ poly) : static_cast<uint16_t>(r >> 1);
  }
  return r;
}

TEST(Crc16, KnownCheckValues) {
  Crc16 crc;
  const char* check = "123456789";
  EXPECT_EQ(crc.update(reinterpret_cast<const uint8_t*>(check), 9), 0xBB3D);
  crc.reset();
  const uint8_t a = 'A';
  EXPECT_EQ(crc.update(&a, 1), 0x30C0);
}

TEST(Crc16, EmptyInputLeavesRegisterAlone) {
  Crc16 crc;
  EXPECT_EQ(crc.update(nullptr, 0), 0);
  // A nonzero register shows that an empty update keeps the value; from 0, clearing it would go
  // unnoticed.
  crc.set(0x1234);
  EXPECT_EQ(crc.update(nullptr, 0), 0x1234);
  EXPECT_EQ(crc.value(), 0x1234);
}

TEST(Crc16, SplitRunsEqualOneRunForAnyPolynomial) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(1000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  for (uint16_t poly : {uint16_t(0xA001), uint16_t(0x8408), uint16_t(0xC867)}) {
    Crc16 crc;
    crc.make_table(poly);
    uint16_t whole = crc.update(data.data(), data.size());
    EXPECT_EQ(whole, bitwise_crc(data.data(), data.size(), poly));
    for (size_t cut : {size_t(1), size_t(7), size_t(8), size_t(9), size_t(333)}) {
      // Clears the register but has to keep the polynomial's table, or the split run could not
      // equal whole.
      crc.reset();
      crc.update(data.data(), cut);
      EXPECT_EQ(crc.update(data.data() + cut, data.size() - cut), whole) << cut;
    }
  }
}

// Any length, any alignment, any starting register, any polynomial: the
// folding (where the processor has it), the tables alone and the bitwise
// definition agree.  The lengths cover every remainder of 16 and 64 and the
// point where folding starts.
TEST(Crc16, FoldingAndTablesEqualTheDefinitionAtAnyLengthAndAlignment) {
  std::mt19937 rng(18);
  // Must hold the longest run at the largest offset: 65553 + 63 = 65616 bytes.
  std::vector<uint8_t> data(70000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 400; ++n) lengths.push_back(n);
  for (size_t n : {1023u, 1024u, 1025u, 8191u, 8192u, 8193u, 65536u + 17u}) lengths.push_back(n);
  for (int k = 0; k < 200; ++k) lengths.push_back(rng() % 20000);
  for (uint16_t poly : {uint16_t(0xA001), uint16_t(0x8408), uint16_t(0xC867), uint16_t(0x9CDE), uint16_t(0x8E74),
                        uint16_t(0x98D3), uint16_t(0x8FB9), uint16_t(0x0001), uint16_t(0xFFFF)}) {
    Crc16 fast, tables;
    fast.make_table(poly);
    tables.make_table(poly);
    tables.use_tables_only();
    for (size_t n : lengths) {
      const size_t offset = rng() % 64;
      // A random start also tests that the incoming register is mixed in correctly, which a start
      // of 0 would not show.
      const uint16_t start = static_cast<uint16_t>(rng());
      const uint8_t* p = data.data() + offset;
      const uint16_t expected = static_cast<uint16_t>(bitwise_crc(p, n, poly, start));
      fast.set(start);
      tables.set(start);
      ASSERT_EQ(fast.update(p, n), expected) << "polynomial " << poly << ", " << n << " bytes at " << offset;
      ASSERT_EQ(tables.update(p, n), expected) << "polynomial " << poly << ", " << n << " bytes at " << offset;
    }
  }
  // The test passes with or without folding, so the log records which path long blocks took on
  // this machine.
  std::printf("crc16: long blocks %s\n", Crc16().folds() ? "folded with carry-less multiplication" : "through the tables");
}

}  // namespace
}  // namespace qz::codec

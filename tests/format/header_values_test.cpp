// The small conversions of the header code: ratio, checksum, DOS times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "format/entry_header.h"
#include "format/header_checksum.h"
#include "support/qz_test.h"

namespace qz {
namespace {

TEST(Ratio, RoundsAndScales) {
  struct Case {
    uint32_t x, y;
    int n;
    uint32_t result;
  };
  const Case cases[] = {
      {50, 200, 2, 25},
      {1, 3, 3, 333},
      {2, 3, 3, 667},
      {5, 0, 2, 0},
      {7, 9, 0, 1},
      {0, 0, 3, 0},
      {100, 100, 3, 1000},
      // x too large to scale: y is divided instead.
      {0x20000000u, 0x20000000u, 3, 1000},
      {3000000000u, 4000000000u, 2, 75},
      // y that ends up 0 after the divisions.
      {0x20000000u, 99, 3, 0},
      // Rounding sum beyond 32 bits.
      {0xFFFFFFF0u, 0xFFFFFFFFu, 2, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ratio(c.x, c.y, c.n), c.result) << c.x << " " << c.y << " " << c.n;
  }
}

TEST(HeaderChecksum, SumsBytesTwoToSPlusOneModulo256) {
  uint8_t header[40] = {};
  header[0] = 3;     // bytes 2, 3, 4
  header[1] = 0x77;  // not summed
  header[2] = 200;
  header[3] = 50;
  header[4] = 6;     // 256: the sum wraps to 0
  header[5] = 99;    // past S + 1: not summed
  EXPECT_EQ(header_checksum(header), 0);
  header[4] = 7;
  EXPECT_EQ(header_checksum(header), 1);
}

class DosTime : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_utc();
  }
};

TEST_F(DosTime, ConvertsBothWays) {
  // 2001-09-09 01:46:40 UTC = 1000000000.
  const uint32_t stamp = static_cast<uint32_t>(21u << 9 | 9u << 5 | 9u) << 16 | (1u << 11 | 46u << 5 | 20u);
  EXPECT_EQ(dos_time_to_time(stamp), 1000000000);
  EXPECT_EQ(time_to_dos_time(1000000000), stamp);
  EXPECT_EQ(time_to_dos_time(1000000001), stamp);  // two-second steps
}

TEST_F(DosTime, FollowsTheTimeZone) {
  setenv("TZ", "EST5", 1);
  tzset();
  const uint32_t stamp = static_cast<uint32_t>(21u << 9 | 9u << 5 | 8u) << 16 | (20u << 11 | 46u << 5 | 20u);
  EXPECT_EQ(time_to_dos_time(1000000000), stamp);  // 20:46:40 the day before
  EXPECT_EQ(dos_time_to_time(stamp), 1000000000);
}

}  // namespace
}  // namespace qz

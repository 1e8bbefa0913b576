/*
 * Checks conversion between UTC seconds and local calendar time, and the packed DOS stamps read
 * from and written to open files. Each test first fixes the zone with a ZoneGuard, because TZ is
 * state of the whole process and would otherwise leak into later tests. Expected file stamps are
 * built independently by stamp(), then compared with what the descriptor functions return or with
 * the modification time seen through TempDir.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/local_time.h"
#include "support/qz_test.h"

namespace qz::platform {
namespace {

// Sets TZ for one test and puts the previous value back.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied at once, since the setenv or unsetenv below may invalidate the pointer from getenv.
    if (had_) old_ = old;
    if (zone == nullptr) {
      unsetenv("TZ");
    } else {
      setenv("TZ", zone, 1);
    }
    init_time_zone();
  }
  ~ZoneGuard() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Not init_time_zone(): that defines TZ when it is absent, which would undo the unsetenv
    // above.
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Date in the high 16 bits, time in the low 16, seconds halved. 2001-09-09 01:46:40 gives date
// 21<<9 | 9<<5 | 9 = 0x2B29 and time 1<<11 | 46<<5 | 20 = 0x0DD4. The year must lie in 1980 to
// 2107 to fit its seven bits.
uint32_t stamp(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day) << 16 |
         static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
}

TEST(LocalTime, WithoutTzLocalTimeIsUtc) {
  ZoneGuard zone(nullptr);
  ASSERT_NE(std::getenv("TZ"), nullptr);
  LocalTime t;
  to_local_time(0, t);
  EXPECT_EQ(t.year, 1970);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(from_local_time(t), 0);
}

TEST(LocalTime, ZoneWestOfUtcWithSummerTime) {
  ZoneGuard zone("EST5EDT,M3.2.0,M11.1.0");
  LocalTime t;
  to_local_time(946684800, t);  // 2000-01-01 00:00:00 UTC
  EXPECT_EQ(t.year, 1999);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 31);
  EXPECT_EQ(t.hour, 19);
  EXPECT_EQ(from_local_time(t), 946684800);
  // No summer time flag is passed in; the conversion has to derive the four-hour offset from the
  // date and the TZ rule.
  LocalTime summer{2000, 7, 1, 12, 0, 0};
  EXPECT_EQ(from_local_time(summer), 962467200);  // noon EDT is 16:00 UTC
  LocalTime fixed{1995, 6, 15, 10, 30, 0};
  to_local_time(from_local_time(fixed), t);
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minute, 30);
}

// The same local time asked for again, under one zone and then another:
// each answer belongs to the zone TZ names at that moment.
TEST(LocalTime, TheSameMomentFollowsEveryChangeOfZone) {
  ZoneGuard zone("GMT0");
  const LocalTime noon{2001, 1, 15, 12, 0, 0};
  constexpr int32_t kNoonUtc = 979560000;  // 2001-01-15 12:00:00 UTC
  struct Case {
    const char* tz;
    int32_t expect;
  };
  // Repeats sit next to changes, so a remembered answer must be right both when reused and when
  // outdated. In TZ strings a positive offset lies west of UTC: noon in CET-1 is 11:00 UTC, noon
  // in EST5 is 17:00 UTC.
  const Case cases[] = {
      {"GMT0", kNoonUtc},        {"GMT0", kNoonUtc},        {"CET-1", kNoonUtc - 3600},
      {"CET-1", kNoonUtc - 3600}, {"EST5", kNoonUtc + 5 * 3600}, {"GMT0", kNoonUtc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    // TZ alone changes, with no tzset() or init_time_zone() call, so the conversion itself has to
    // notice.
    setenv("TZ", c.tz, 1);
    EXPECT_EQ(from_local_time(noon), c.expect);
  }
  unsetenv("TZ");
  init_time_zone();  // no TZ: UTC
  EXPECT_EQ(from_local_time(noon), kNoonUtc);
  const LocalTime next_second{2001, 1, 15, 12, 0, 1};
  EXPECT_EQ(from_local_time(next_second), kNoonUtc + 1);

  // A stamp given to a file, likewise.
  test::TempDir dir;
  dir.write("f", "x");
  const int fd = open((dir / "f").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const uint32_t noon_stamp = stamp(2001, 1, 15, 12, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    ASSERT_TRUE(set_handle_dos_time(fd, noon_stamp));
    EXPECT_EQ(dir.mtime("f"), c.expect);
  }
  close(fd);
}

TEST(LocalTime, SignedSecondsBefore1970) {
  ZoneGuard zone("GMT0");
  LocalTime t;
  to_local_time(-86400, t);
  EXPECT_EQ(t.year, 1969);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 31);
  EXPECT_EQ(from_local_time(t), -86400);
}

TEST(HandleTime, StampsRoundTripAndClampToTheDosRange) {
  ZoneGuard zone("GMT0");
  test::TempDir dir;
  dir.write("f", "x");
  int fd = open((dir / "f").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct Case {
    time_t seconds;
    uint32_t expect;
  };
  // The last input exceeds 32 bits, so it must be clamped before any narrowing.
  const Case cases[] = {
      {315532800, stamp(1980, 1, 1, 0, 0, 0)},
      {1000000001, stamp(2001, 9, 9, 1, 46, 40)},     // odd seconds round down
      {0, stamp(1980, 1, 1, 0, 0, 0)},                 // before 1980: the first stamp
      {4354905600, stamp(2107, 12, 31, 23, 59, 58)},  // 2108: the last stamp
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    dir.set_mtime("f", c.seconds);
    EXPECT_EQ(get_handle_dos_time(fd), c.expect);
  }
  // An even second, because an odd one could not survive the round trip.
  uint32_t s = stamp(1999, 12, 31, 23, 59, 58);
  ASSERT_TRUE(set_handle_dos_time(fd, s));
  EXPECT_EQ(get_handle_dos_time(fd), s);
  EXPECT_EQ(dir.mtime("f"), 946684798);
  EXPECT_EQ(handle_file_size(fd), 1u);
  close(fd);
}

TEST(HandleTime, StampsFollowTheZone) {
  ZoneGuard zone("CET-1");
  test::TempDir dir;
  dir.write("f", "");
  dir.set_mtime("f", 946684800);  // 2000-01-01 00:00 UTC is 01:00 here
  int fd = open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(get_handle_dos_time(fd), stamp(2000, 1, 1, 1, 0, 0));
  close(fd);
}

}  // namespace
}  // namespace qz::platform

// Local time under the TZ variable, and the DOS stamps cut from it.
#include "platform/local_time.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "platform/dos_stamp.h"

namespace qz::platform {
namespace {

constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;  // 7 bits of years after 1980

int32_t clamp_to_int32(time_t t) {
  if (t > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (t < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(t);
}

// The last local time converted to seconds, with the TZ text it was
// converted under.  mktime reads TZ and its zone rules again on every call,
// which costs far more than the answer; the files of one directory walk or
// one extraction mostly share a few stamps, so the same moment is asked for
// again and again.
struct LastConversion {
  bool valid = false;
  int fields[6] = {};  // year, month, day, hour, minute, second as given to mktime
  bool tz_set = false;
  std::string tz;
  time_t seconds = 0;
};
LastConversion g_last_conversion;

// mktime of a local time whose summer time the zone decides (tm_isdst -1).
time_t seconds_of_local(struct tm& tm) {
  LastConversion& last = g_last_conversion;
  const int fields[6] = {tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  const char* tz = std::getenv("TZ");
  if (last.valid && std::equal(fields, fields + 6, last.fields) && last.tz_set == (tz != nullptr) &&
      (tz == nullptr || last.tz == tz)) {
    return last.seconds;
  }
  tm.tm_isdst = -1;
  const time_t seconds = mktime(&tm);
  last.valid = true;
  std::copy(fields, fields + 6, last.fields);
  last.tz_set = tz != nullptr;
  last.tz = tz != nullptr ? tz : "";
  last.seconds = seconds;
  return seconds;
}

}  // namespace

void to_local_time(int32_t seconds, LocalTime& out) {
  time_t t = seconds;
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) {
    out = LocalTime{};
    return;
  }
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
}

int32_t from_local_time(const LocalTime& local) {
  struct tm tm {};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  return clamp_to_int32(seconds_of_local(tm));  // the zone decides whether summer time applies
}

void init_time_zone() {
  if (std::getenv("TZ") == nullptr) setenv("TZ", "UTC0", 1);
  tzset();  // also picks up a TZ changed since the last call
}

uint32_t time_to_dos_time(time_t seconds) {
  struct tm tm {};
  if (localtime_r(&seconds, &tm) == nullptr) tm.tm_year = seconds < 0 ? 0 : 10000;
  int year = tm.tm_year + 1900;
  if (year < kFirstDosYear) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  if (year > kLastDosYear) {
    // 2107-12-31 23:59:58
    return static_cast<uint32_t>((kLastDosYear - kFirstDosYear) << 9 | 12 << 5 | 31) << 16 |
           (23u << 11 | 59u << 5 | 29u);
  }
  uint32_t date = static_cast<uint32_t>((year - kFirstDosYear) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  uint32_t time = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return date << 16 | time;
}

time_t dos_time_to_system_time(uint32_t stamp) {
  uint32_t date = stamp >> 16;
  uint32_t time = stamp & 0xFFFF;
  struct tm tm {};
  tm.tm_year = static_cast<int>(date >> 9) + kFirstDosYear - 1900;
  tm.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  tm.tm_mday = static_cast<int>(date & 31);
  tm.tm_hour = static_cast<int>(time >> 11);
  tm.tm_min = static_cast<int>((time >> 5) & 63);
  tm.tm_sec = static_cast<int>(time & 31) * 2;
  return seconds_of_local(tm);
}

int32_t dos_time_to_time(uint32_t stamp) { return clamp_to_int32(dos_time_to_system_time(stamp)); }

}  // namespace qz::platform

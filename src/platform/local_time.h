// Conversion between seconds since 1970 and broken-down local time under the
// TZ variable (zone name, hours west of UTC, optional summer-time zone, as in
// "GMT0").  Without TZ, local time is UTC.
#pragma once

#include <cstdint>

namespace qz::platform {

struct LocalTime {
  int year = 1980;  // e.g. 1995
  int month = 1;    // 1 to 12
  int day = 1;      // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Fills `out` from seconds since 1970 (signed 32-bit, as archives hold them).
void to_local_time(int32_t seconds, LocalTime& out);
// Seconds since 1970 of a local time; summer time is decided by the zone.
int32_t from_local_time(const LocalTime& local);
// Called once at start-up: sets TZ to UTC when it is not set.
void init_time_zone();

}  // namespace qz::platform

// DOS packed date and time stamps (date word << 16 | time word, in local
// time), the form of the directory search, of an open handle's time and of
// header levels 0 and 1, from and to seconds since 1970.
#pragma once

#include <cstdint>
#include <ctime>

namespace qz::platform {

// The stamp of a moment; moments before 1980 or after 2107 are clamped to
// the first or last stamp a DOS date can hold, since cutting them into the
// bit fields would give some unrelated date.
uint32_t time_to_dos_time(time_t seconds);
// The moment of a stamp in local time, in the system's full range (a stamp
// reaches 2107, past signed 32-bit seconds).
time_t dos_time_to_system_time(uint32_t stamp);
// The same moment in signed 32-bit seconds, as archives hold times: a stamp
// past that range gives the last such second.
int32_t dos_time_to_time(uint32_t stamp);

}  // namespace qz::platform

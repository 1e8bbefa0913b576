// DOS packed date and time words (date << 16 | time) from and to seconds,
// through local time.  Private to the platform layer.
#pragma once

#include <cstdint>
#include <ctime>

namespace qz::platform {

// The stamp of a moment; moments before 1980 or after 2107 are clamped to
// the first or last stamp a DOS date can hold.
uint32_t dos_stamp_of(time_t seconds);
// The moment of a stamp in local time.
time_t time_of_dos_stamp(uint32_t stamp);

}  // namespace qz::platform

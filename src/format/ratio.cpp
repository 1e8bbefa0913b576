// The rounded ratio of two sizes that listings and per-file lines show.
#include "format/entry_header.h"

namespace qz {

// Scales x up first while it cannot overflow, and y down for the decimal
// places that are left, so the quotient keeps as many digits as 32 bits allow.
// The rounding sum is taken in 64 bits: x near 4 GiB plus half of y would
// wrap in 32 and turn a full ratio into a tiny one.
uint32_t ratio(uint32_t x, uint32_t y, int n) {
  int i = 0;
  for (; i < n && x < 0x19999999u; ++i) x *= 10;
  for (; i < n; ++i) y /= 10;
  if (y == 0) return 0;
  return static_cast<uint32_t>((static_cast<uint64_t>(x) + y / 2) / y);
}

}  // namespace qz

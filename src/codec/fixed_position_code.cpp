// The fixed prefix codes of position symbols.  A description is a starting
// length and the symbols at which the length grows by one (a symbol may be
// listed more than once), ended by 0; codes are handed out in symbol order,
// so both codes are canonical and fill the code space exactly.
#include <cassert>

#include "codec/adaptive.h"
#include "codec/huffman_tables.h"

namespace qz::codec {
namespace {

// "-qz1-": lengths 3 (symbol 0), 4 (1-3), 5 (4-11), 6 (12-23), 7 (24-47),
// 8 (48-63).  "-qz3-": 2 (0), 4 (1-2), 5 (3-5), 6 (6-12), 7 (13-30),
// 8 (31-77), 9 (78-127).
constexpr uint8_t kDescriptions[2][9] = {
    {3, 1, 4, 12, 24, 48, 0},
    {2, 1, 1, 3, 6, 13, 31, 78, 0},
};

}  // namespace

void build_fixed_position_code(HuffmanTables& tables, int description, int count) {
  assert(description == 0 || description == 1);
  assert(count <= kShortMax);
  const uint8_t* d = kDescriptions[description];
  int length = *d++;
  uint32_t weight = 1u << (16 - length);
  uint32_t code = 0;
  for (int j = 0; j < count; ++j) {
    while (*d == j) {
      ++length;
      weight >>= 1;
      ++d;
    }
    tables.short_lengths[j] = static_cast<uint8_t>(length);
    tables.short_codes[j] = static_cast<uint16_t>(code);
    code += weight;
  }
}

}  // namespace qz::codec

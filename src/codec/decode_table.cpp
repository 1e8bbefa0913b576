// Canonical prefix codes to lookup tables.
//
// Codes are assigned in a 16-bit, left-aligned code space: shorter codes
// first, and within one length in increasing symbol order.  A code of at
// most `table_bits` bits fills the 2^(table_bits - length) entries its top
// bits select; a longer one hangs below its entry as a path of tree nodes,
// one node per extra bit, numbered from the alphabet size upward so that a
// value below the alphabet size is always a symbol.
#include <cstring>

#include "codec/huffman_tables.h"
#include "shared/services.h"

namespace qz::codec {
namespace {

constexpr int kMaxCodeLength = 16;
constexpr uint32_t kCodeSpace = uint32_t{1} << kMaxCodeLength;

[[noreturn]] void bad_table() { fatal_error(Fatal::broken_archive); }

}  // namespace

void build_decode_table(HuffmanTables& tables, int count, const uint8_t* lengths,
                        int table_bits, uint16_t* table) {
  uint32_t per_length[kMaxCodeLength + 1] = {};
  for (int s = 0; s < count; ++s) {
    if (lengths[s] > kMaxCodeLength) bad_table();
    ++per_length[lengths[s]];
  }

  uint32_t next_code[kMaxCodeLength + 2] = {};
  for (int len = 1; len <= kMaxCodeLength; ++len) {
    next_code[len + 1] = next_code[len] + (per_length[len] << (kMaxCodeLength - len));
  }
  uint32_t filled = next_code[kMaxCodeLength + 1];
  // Only a complete code (or none at all) decodes every bit pattern to
  // exactly one symbol; anything else is a damaged head.
  if (filled != kCodeSpace && filled != 0) bad_table();

  const int drop = kMaxCodeLength - table_bits;
  const uint32_t table_size = uint32_t{1} << table_bits;
  // Codes of table_bits or fewer come first in the code space, so they fill
  // the table from index 0 up; entries behind them start empty.
  uint32_t short_end = next_code[table_bits + 1] >> drop;
  std::memset(table + short_end, 0, (table_size - short_end) * sizeof(uint16_t));

  uint32_t next_node = static_cast<uint32_t>(count);
  for (int s = 0; s < count; ++s) {
    int len = lengths[s];
    if (len == 0) continue;
    uint32_t code = next_code[len];
    next_code[len] += uint32_t{1} << (kMaxCodeLength - len);
    if (len <= table_bits) {
      uint16_t* entry = table + (code >> drop);
      uint32_t span = uint32_t{1} << (table_bits - len);
      for (uint32_t k = 0; k < span; ++k) entry[k] = static_cast<uint16_t>(s);
      continue;
    }
    uint16_t* slot = table + (code >> drop);
    for (int bit = drop - 1; bit >= kMaxCodeLength - len; --bit) {
      if (*slot == 0) {
        if (next_node >= static_cast<uint32_t>(kChildCount)) bad_table();
        tables.child_zero[next_node] = 0;
        tables.child_one[next_node] = 0;
        *slot = static_cast<uint16_t>(next_node++);
      }
      uint16_t node = *slot;
      if (node < count || node >= kChildCount) bad_table();
      slot = ((code >> bit) & 1) != 0 ? &tables.child_one[node] : &tables.child_zero[node];
    }
    *slot = static_cast<uint16_t>(s);
  }
}

}  // namespace qz::codec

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

// Calls f(s) for every symbol s below count in increasing order, except
// that eight symbols in a row of length 0 are passed over at once: a block
// of a small file uses a few dozen of the 510 symbols, and a count or a
// branch for each unused one costs more than the rest of the table.  f
// returns early itself for the other symbols of length 0.
template <typename F>
inline void for_each_coded(int count, const uint8_t* lengths, F f) {
  int s = 0;
  for (; s + 8 <= count; s += 8) {
    uint64_t eight;
    std::memcpy(&eight, lengths + s, sizeof eight);
    if (eight == 0) continue;
    for (int k = 0; k < 8; ++k) f(s + k);
  }
  for (; s < count; ++s) f(s);
}

// Sets `span` entries (a power of two) to the symbol.  The short codes of a
// small block cover most of the table in spans of dozens to hundreds of
// entries, so four entries go at a time wherever the span allows; a code's
// span always starts at a multiple of itself.
inline void fill_span(uint16_t* entry, uint32_t span, uint16_t symbol) {
  if (span < 4) {
    entry[0] = symbol;
    if (span == 2) entry[1] = symbol;
    return;
  }
  const uint64_t four = uint64_t{symbol} * 0x0001000100010001ull;
  for (uint32_t k = 0; k < span; k += 4) std::memcpy(entry + k, &four, sizeof four);
}

// The same for the entry lengths.
inline void fill_lengths(uint8_t* entry, uint32_t span, uint8_t length) {
  if (span < 4) {
    entry[0] = length;
    if (span == 2) entry[1] = length;
    return;
  }
  std::memset(entry, length, span);
}

}  // namespace

void build_decode_table(HuffmanTables& tables, int count, const uint8_t* lengths, int table_bits,
                        uint16_t* table, uint8_t* entry_lengths) {
  uint32_t per_length[kMaxCodeLength + 1] = {};
  for_each_coded(count, lengths, [&](int s) {
    if (lengths[s] > kMaxCodeLength) bad_table();
    ++per_length[lengths[s]];
  });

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
  if (entry_lengths != nullptr) std::memset(entry_lengths + short_end, 0, table_size - short_end);

  uint32_t next_node = static_cast<uint32_t>(count);
  for_each_coded(count, lengths, [&](int s) {
    int len = lengths[s];
    if (len == 0) return;
    uint32_t code = next_code[len];
    next_code[len] += uint32_t{1} << (kMaxCodeLength - len);
    if (len <= table_bits) {
      const uint32_t span = uint32_t{1} << (table_bits - len);
      fill_span(table + (code >> drop), span, static_cast<uint16_t>(s));
      if (entry_lengths != nullptr) fill_lengths(entry_lengths + (code >> drop), span, static_cast<uint8_t>(len));
      return;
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
  });
}

}  // namespace qz::codec

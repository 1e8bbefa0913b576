// Tables shared by the Huffman decoders (static, fixed-table, adaptive
// position code) and the table builder.
#pragma once

#include <cstdint>

namespace qz::codec {

inline constexpr int kSymbolCount = 510;     // 256 literals + lengths 3..256
inline constexpr int kPreCodeCount = 19;
inline constexpr int kPositionClasses = 14;
inline constexpr int kShortMax = 128;        // largest short alphabet ("-qz3-" positions)
inline constexpr int kSymbolTableBits = 12;
inline constexpr int kShortTableBits = 8;
// Tree nodes are numbered from the alphabet size upward; 2 * 510 - 1 covers
// the largest tree.
inline constexpr int kChildCount = 2 * kSymbolCount - 1;

struct HuffmanTables {
  uint8_t symbol_lengths[kSymbolCount];
  uint16_t symbol_table[1 << kSymbolTableBits];
  uint8_t short_lengths[kShortMax];
  uint16_t short_codes[kShortMax];
  uint16_t short_table[1 << kShortTableBits];
  uint16_t child_zero[kChildCount];
  uint16_t child_one[kChildCount];
};

// Builds a direct lookup table of `table_bits` bits with tree extension for
// `count` symbols with the given lengths.  Lengths that do not fill the
// 16-bit code space exactly (and are not all 0) are a fatal broken-archive
// error.  When `entry_lengths` is given, entry_lengths[i] is set to the
// length of the code filling table[i], 0 where the entry is a tree node or
// empty.
void build_decode_table(HuffmanTables& tables, int count, const uint8_t* lengths,
                        int table_bits, uint16_t* table, uint8_t* entry_lengths = nullptr);

}  // namespace qz::codec

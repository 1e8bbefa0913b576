// Decoding one symbol of a canonical prefix code through a lookup table made
// by build_decode_table: the top `table_bits` bits of the bit buffer index
// the table; an entry of `count` or more is a tree node, walked with the bits
// that follow (1: the one child, 0: the zero child).  Codes are at most 16
// bits long, so the whole code is in the bit buffer and is consumed with one
// skip_bits.
#pragma once

#include <cstdint>

#include "codec/engine.h"
#include "codec/huffman_tables.h"
#include "shared/services.h"

namespace qz::codec {

inline uint16_t decode_with_table(Engine& engine, const uint16_t* table, int table_bits,
                                  const uint8_t* lengths, int count) {
  const HuffmanTables& t = *engine.tables;
  uint16_t bits = engine.bit_buffer;
  uint16_t v = table[bits >> (16 - table_bits)];
  for (int depth = table_bits; v >= count; ++depth) {
    // A node number out of range, or a walk longer than 16 bits, can only
    // come from a table that was never built; stop rather than wander.
    if (depth >= 16 || v >= kChildCount) fatal_error(Fatal::broken_archive);
    v = (bits & (0x8000u >> depth)) ? t.child_one[v] : t.child_zero[v];
  }
  engine.skip_bits(lengths[v]);
  return v;
}

}  // namespace qz::codec

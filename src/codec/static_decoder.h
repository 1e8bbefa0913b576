// Decoder of the static Huffman block methods "-qz4-" and "-qz5-".
//
// The data is a run of blocks, each a head and then its symbols:
//
//   symbol count      16 bits (0 means 65536)
//   pre-code lengths  5-bit count n (<= 19), or n = 0 and a 5-bit single
//                     value; each length 3 bits, 7 escaping to 7 + the
//                     number of 1 bits up to a 0; after the third length a
//                     2-bit run of zero lengths
//   symbol lengths    9-bit count n (<= 510), or n = 0 and a 9-bit single
//                     value; pre-coded: 0 one zero, 1 3..18 zeros (4 bits),
//                     2 20..531 zeros (9 bits), 3..18 a length 1..16
//   position lengths  4-bit count n (<= 14), or n = 0 and a 4-bit single
//                     value; lengths as for the pre-code, no zero run
//   symbols           symbol code; after a match symbol (256..509) the
//                     position class j and j - 1 extra bits
//
// Blocks follow each other without padding.  The pre-code and the position
// code share the short lengths and table; the three codes share the child
// arrays, the symbol code's nodes at 510 and above, the short codes' below.
#pragma once

#include <cstdint>

#include "codec/huffman_tables.h"

namespace qz::codec {

class Engine;

struct StaticDecoder {
  uint16_t block_left = 0;  // symbols still to decode in the current block
  // Beside each entry of the symbol table, the length of the code that
  // fills it (0 for an entry that leads into the child arrays).  The loop
  // reads it with the same index as the entry, instead of after it through
  // the symbol, so that the next code's bits are ready sooner.
  uint8_t entry_lengths[1 << kSymbolTableBits] = {};
};

// Rows 4 and 5 of the decoder table.
void static_decode_begin(Engine& engine);
uint16_t static_decode_symbol(Engine& engine);
uint16_t static_decode_position(Engine& engine, uint16_t window_index);

// Reads a block head: the symbol count into block_left, then the three
// codes.
void read_block_head(Engine& engine);
// Reads one set of short code lengths (the pre-code: 19, 5, 3; the position
// code: 14, 4, no zero run = -1) and builds the short table.
void read_short_lengths(Engine& engine, int alphabet, int count_bits, int zero_run_index);
// Reads the symbol code lengths through the pre-code and builds the symbol
// table (with the decoder's entry_lengths).
void read_symbol_lengths(Engine& engine);

}  // namespace qz::codec

// The symbol and position look-ups of the static block decoder, written
// once over any bit reader with peek(), skip() and value(): the engine's
// registers (the table row) or their local copies (the fused decode loop).
#pragma once

#include <cstdint>

#include "codec/bit_input.h"
#include "codec/engine.h"
#include "codec/huffman_tables.h"
#include "codec/static_decoder.h"
#include "shared/services.h"

namespace qz::codec {

// Walks the child arrays from a table entry that is a node, for a code
// longer than the table's index bits.  Every step is bounded: a walk deeper
// than 16 bits or through a node outside the child arrays is a damaged
// table, never a stray read.
template <int table_bits, int alphabet>
inline uint16_t walk_long_code(const HuffmanTables& t, unsigned peek, uint16_t e) {
  unsigned mask = 1u << (15 - table_bits);
  do {
    if (mask == 0 || e >= kChildCount) fatal_error(Fatal::broken_archive);
    e = (peek & mask) != 0 ? t.child_one[e] : t.child_zero[e];
    mask >>= 1;
  } while (e >= alphabet);
  return e;
}

// Looks up the code at the top of the bits in a table of `table_bits` index
// bits, walking the child arrays for longer codes, then consumes the code.
template <int table_bits, int alphabet, typename Bits>
inline uint16_t decode_code(Bits& bits, const HuffmanTables& t, const uint16_t* table, const uint8_t* lengths) {
  unsigned peek = bits.peek();
  uint16_t e = table[peek >> (16 - table_bits)];
  if (e >= alphabet) e = walk_long_code<table_bits, alphabet>(t, peek, e);
  bits.skip(lengths[e]);
  return e;
}

template <typename Bits>
inline uint16_t decode_static_symbol(Bits& bits, const HuffmanTables& t) {
  return decode_code<kSymbolTableBits, kSymbolCount>(bits, t, t.symbol_table, t.symbol_lengths);
}

// decode_static_symbol with the length of a table-filling code read beside
// its entry (StaticDecoder::entry_lengths): the same symbol and the same
// bits consumed.
template <typename Bits>
inline uint16_t decode_static_symbol(Bits& bits, const HuffmanTables& t, const uint8_t* entry_lengths) {
  const unsigned peek = bits.peek();
  const unsigned index = peek >> (16 - kSymbolTableBits);
  uint16_t e = t.symbol_table[index];
  int length = entry_lengths[index];
  if (e >= kSymbolCount) {
    e = walk_long_code<kSymbolTableBits, kSymbolCount>(t, peek, e);
    length = t.symbol_lengths[e];
  }
  bits.skip(length);
  return e;
}

// Class 0 is position 0; class j covers 2^(j-1) .. 2^j - 1 with j - 1
// extra bits.
template <typename Bits>
inline uint16_t decode_static_position(Bits& bits, const HuffmanTables& t) {
  uint16_t j = decode_code<kShortTableBits, kPositionClasses>(bits, t, t.short_table, t.short_lengths);
  if (j <= 1) return j;
  return static_cast<uint16_t>((1u << (j - 1)) + bits.value(j - 1));
}

// Rows 4 and 5 for the fused decode loop: the same symbols as
// static_decode_symbol and static_decode_position, with the bit registers
// in locals between block heads.
class StaticSymbols {
 public:
  explicit StaticSymbols(Engine& engine)
      : engine_(engine),
        bits_(engine),
        tables_(*engine.tables),
        entry_lengths_(engine.static_decoder->entry_lengths),
        block_left_(engine.static_decoder->block_left) {}
  StaticSymbols(const StaticSymbols&) = delete;
  StaticSymbols& operator=(const StaticSymbols&) = delete;

  uint16_t symbol() {
    if (block_left_ == 0) {
      bits_.store();
      read_block_head(engine_);
      bits_.load();
      block_left_ = engine_.static_decoder->block_left;
    }
    --block_left_;  // a head count of 0 wraps here: 65536 symbols
    return decode_static_symbol(bits_, tables_, entry_lengths_);
  }
  uint16_t position(uint16_t /*window_index*/) { return decode_static_position(bits_, tables_); }
  // Puts the registers and the block count back into the engine.
  void finish() {
    bits_.store();
    engine_.static_decoder->block_left = block_left_;
  }

 private:
  Engine& engine_;
  LocalBits bits_;
  const HuffmanTables& tables_;
  const uint8_t* entry_lengths_;
  uint16_t block_left_;
};

}  // namespace qz::codec

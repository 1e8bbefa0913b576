// The decoders of "-qz3-", "-lzs-" and "-lz5-".
#include "codec/fixed_decoders.h"

#include <cstring>

#include "codec/adaptive.h"
#include "codec/engine.h"
#include "codec/huffman_tables.h"
#include "codec/decode_with_table.h"
#include "shared/services.h"

namespace qz::codec {
namespace {

// A block whose first three lengths read are all 1 carries no table: every
// symbol of it is one value.
bool starts_with_three_ones(const uint8_t* lengths) {
  return lengths[0] == 1 && lengths[1] == 1 && lengths[2] == 1;
}

void read_symbol_code(Engine& e) {
  HuffmanTables& t = *e.tables;
  for (int s = 0; s < kFixedTableSymbols; ++s) {
    t.symbol_lengths[s] = e.read_bits(1) ? static_cast<uint8_t>(e.read_bits(4) + 1) : 0;
    if (s == 2 && starts_with_three_ones(t.symbol_lengths)) {
      std::memset(t.symbol_lengths, 0, kFixedTableSymbols);
      uint16_t value = e.read_bits(9);
      // A 9-bit value beyond the alphabet is no symbol at all.
      if (value >= kFixedTableSymbols) fatal_error(Fatal::broken_archive);
      for (uint16_t& entry : t.symbol_table) entry = value;
      return;
    }
  }
  build_decode_table(t, kFixedTableSymbols, t.symbol_lengths, kSymbolTableBits, t.symbol_table);
}

void read_position_code(Engine& e) {
  HuffmanTables& t = *e.tables;
  const int count = e.fixed->position_symbols;
  if (e.read_bits(1)) {
    for (int j = 0; j < count; ++j) {
      t.short_lengths[j] = static_cast<uint8_t>(e.read_bits(4));
      if (j == 2 && starts_with_three_ones(t.short_lengths)) {
        // Every position is symbol 0 and costs no bits (the table built
        // below from all-zero lengths is all zeros).
        std::memset(t.short_lengths, 0, count);
        break;
      }
    }
  } else {
    build_fixed_position_code(t, 1, count);
  }
  build_decode_table(t, count, t.short_lengths, kShortTableBits, t.short_table);
}

}  // namespace

uint16_t fixed_decode_position(Engine& e, uint16_t) {
  const HuffmanTables& t = *e.tables;
  uint16_t p = decode_with_table(e, t.short_table, kShortTableBits, t.short_lengths,
                                 e.fixed->position_symbols);
  return static_cast<uint16_t>(p * 64 + e.read_bits(6));
}

void qz3_decode_begin(Engine& e) {
  e.max_match = 256;
  e.start_bit_input();
  e.fixed->position_symbols = 128;
  e.fixed->block_left = 0;
}

uint16_t qz3_decode_symbol(Engine& e) {
  FixedDecoders& f = *e.fixed;
  if (f.block_left == 0) {
    f.block_left = e.read_bits(16);
    read_symbol_code(e);
    read_position_code(e);
  }
  --f.block_left;  // 16-bit: a head of 0 gives 65536 symbols
  const HuffmanTables& t = *e.tables;
  uint16_t s = decode_with_table(e, t.symbol_table, kSymbolTableBits, t.symbol_lengths,
                                 kFixedTableSymbols);
  if (s == kFixedTableEscape) s = static_cast<uint16_t>(s + e.read_bits(8));
  return s;
}

void lzs_decode_begin(Engine& e) { e.start_bit_input(); }

uint16_t lzs_decode_symbol(Engine& e) {
  if (e.read_bits(1)) return e.read_bits(8);
  e.fixed->match_position = e.read_bits(11);
  return static_cast<uint16_t>(256 + e.read_bits(4));
}

uint16_t lzs_decode_position(Engine& e, uint16_t window_index) {
  return static_cast<uint16_t>((window_index - e.fixed->match_position - 18) & 2047);
}

void lz5_decode_begin(Engine& e) {
  e.fixed->flags_left = 0;
  // In ring order the pattern ends just before the first output byte, so it
  // fills the end of the window.
  uint8_t* p = e.window + kWindowSize - kLz5PatternSize;
  for (int value = 0; value < 256; ++value) {
    std::memset(p, value, 13);
    p += 13;
  }
  for (int value = 0; value < 256; ++value) *p++ = static_cast<uint8_t>(value);
  for (int value = 255; value >= 0; --value) *p++ = static_cast<uint8_t>(value);
  std::memset(p, 0, 128);
  p += 128;
  std::memset(p, ' ', 110);
}

// Bytes come straight from the input, outside the bit reader and its
// budget; at the end of the input they read as 0xFF (the data CRC then
// reports the damage).
uint16_t lz5_decode_symbol(Engine& e) {
  FixedDecoders& f = *e.fixed;
  if (--f.flags_left < 0) {
    f.flags_left = 7;
    f.flag_byte = static_cast<uint8_t>(e.read_input_byte());
  }
  uint8_t b = static_cast<uint8_t>(e.read_input_byte());
  bool literal = f.flag_byte & 1;
  f.flag_byte >>= 1;
  if (literal) return b;
  uint8_t b2 = static_cast<uint8_t>(e.read_input_byte());
  f.match_position = static_cast<uint16_t>(b | ((b2 & 0xF0) << 4));
  return static_cast<uint16_t>(256 + (b2 & 0x0F));
}

uint16_t lz5_decode_position(Engine& e, uint16_t window_index) {
  return static_cast<uint16_t>((window_index - e.fixed->match_position - 19) & 4095);
}

}  // namespace qz::codec

// Reading the code lengths of a static Huffman block, and its symbols.
#include "codec/static_decoder.h"

#include <cstring>

#include "codec/bit_input.h"
#include "codec/engine.h"
#include "codec/huffman_tables.h"
#include "codec/static_decode_inline.h"
#include "shared/services.h"

namespace qz::codec {
namespace {

constexpr int kPreCodeCountBits = 5;
constexpr int kPreCodeZeroRunAt = 3;  // the 2-bit zero run follows the third length
constexpr int kPositionCountBits = 4;
constexpr int kNoZeroRun = -1;
constexpr int kSymbolCountBits = 9;
// An escaped length is 7 plus the 1 bits before the ending 0; nine of them
// reach 16, the longest code the 16-bit code space holds.
constexpr int kMaxEscapeOnes = 16 - 7;

[[noreturn]] void bad_table() { fatal_error(Fatal::broken_archive); }

// A length in the 3-bit form: 0 to 6 as is, 7 followed by a unary extension.
uint8_t read_escaped_length(Engine& engine) {
  int len = take_value(engine, 3);
  if (len == 7) {
    unsigned bits = engine.bit_buffer;
    int ones = 0;
    while ((bits & (0x8000u >> ones)) != 0) {
      if (++ones > kMaxEscapeOnes) bad_table();
    }
    take_bits(engine, ones + 1);
    len += ones;
  }
  return static_cast<uint8_t>(len);
}

}  // namespace

void read_block_head(Engine& engine) {
  engine.static_decoder->block_left = take_value(engine, 16);
  read_short_lengths(engine, kPreCodeCount, kPreCodeCountBits, kPreCodeZeroRunAt);
  read_symbol_lengths(engine);
  read_short_lengths(engine, kPositionClasses, kPositionCountBits, kNoZeroRun);
}

void read_short_lengths(Engine& engine, int alphabet, int count_bits, int zero_run_index) {
  HuffmanTables& t = *engine.tables;
  int n = take_value(engine, count_bits);
  if (n > alphabet) bad_table();
  if (n == 0) {
    uint16_t single = take_value(engine, count_bits);
    if (single >= alphabet) bad_table();
    std::memset(t.short_lengths, 0, alphabet);
    for (uint16_t& entry : t.short_table) entry = single;
    return;
  }
  int stored = 0;
  while (stored < n) {
    t.short_lengths[stored++] = read_escaped_length(engine);
    if (stored == zero_run_index) {
      int zeros = take_value(engine, 2);
      if (stored + zeros > alphabet) bad_table();
      while (zeros-- > 0) t.short_lengths[stored++] = 0;
    }
  }
  std::memset(t.short_lengths + stored, 0, alphabet - stored);
  build_decode_table(t, alphabet, t.short_lengths, kShortTableBits, t.short_table);
}

void read_symbol_lengths(Engine& engine) {
  HuffmanTables& t = *engine.tables;
  // Up to 510 pre-coded lengths in a row: the registers stay in locals
  // until the lengths are read.
  LocalBits bits(engine);
  int n = bits.value(kSymbolCountBits);
  if (n > kSymbolCount) bad_table();
  if (n == 0) {
    uint16_t single = bits.value(kSymbolCountBits);
    bits.store();
    if (single >= kSymbolCount) bad_table();
    std::memset(t.symbol_lengths, 0, kSymbolCount);
    for (uint16_t& entry : t.symbol_table) entry = single;
    std::memset(engine.static_decoder->entry_lengths, 0, sizeof engine.static_decoder->entry_lengths);
    return;
  }
  int stored = 0;
  while (stored < n) {
    uint16_t s = decode_code<kShortTableBits, kPreCodeCount>(bits, t, t.short_table, t.short_lengths);
    if (s <= 2) {
      int zeros = s == 0 ? 1 : s == 1 ? bits.value(4) + 3 : bits.value(9) + 20;
      if (stored + zeros > kSymbolCount) bad_table();
      std::memset(t.symbol_lengths + stored, 0, zeros);
      stored += zeros;
    } else {
      t.symbol_lengths[stored++] = static_cast<uint8_t>(s - 2);
    }
  }
  bits.store();
  std::memset(t.symbol_lengths + stored, 0, kSymbolCount - stored);
  build_decode_table(t, kSymbolCount, t.symbol_lengths, kSymbolTableBits, t.symbol_table,
                     engine.static_decoder->entry_lengths);
}

void static_decode_begin(Engine& engine) {
  engine.static_decoder->block_left = 0;
  engine.start_bit_input();
}

uint16_t static_decode_symbol(Engine& engine) {
  StaticDecoder& d = *engine.static_decoder;
  if (d.block_left == 0) read_block_head(engine);
  --d.block_left;  // a head count of 0 wraps here: 65536 symbols
  EngineBits bits(engine);
  return decode_static_symbol(bits, *engine.tables);
}

uint16_t static_decode_position(Engine& engine, uint16_t /*window_index*/) {
  EngineBits bits(engine);
  return decode_static_position(bits, *engine.tables);
}

}  // namespace qz::codec


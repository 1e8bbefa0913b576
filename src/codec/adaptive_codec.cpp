// The "-qz1-" and "-qz2-" rows of the method tables over the adaptive trees.
#include <cassert>

#include "codec/adaptive.h"
#include "codec/engine.h"
#include "codec/fixed_decoders.h"
#include "codec/huffman_tables.h"

namespace qz::codec {
namespace {

constexpr int kQz1Symbols = 314;  // lengths 3..60 without an escape
constexpr int kQz1MaxMatch = 60;
constexpr int kQz2Symbols = 286;  // lengths 3..31, then 285 + 8 bits
constexpr int kQz2MaxMatch = 256;
constexpr int kQz1PositionSymbols = 64;  // 4 KB in units of 64 bytes

// Walks from a child value to a leaf, one bit per level.  The bits come from
// a copy of the bit buffer, renewed every 16 bits; the bits used are then
// consumed.  Returns the leaf's content (~symbol).
int walk(Engine& e, const AdaptiveHuffman& a, int v) {
  uint16_t bits = e.bit_buffer;
  int used = 0;
  while (v > 0) {
    v = (bits & 0x8000) ? a.child[v - 1] : a.child[v];
    bits = static_cast<uint16_t>(bits << 1);
    if (++used == 16) {
      e.skip_bits(16);
      bits = e.bit_buffer;
      used = 0;
    }
  }
  e.skip_bits(used);
  return ~v;
}

// Sends the low `length` bits of `code`, the highest first, in pieces of
// at most 16.
void send(Engine& e, uint32_t code, int length) {
  while (length > 16) {
    length -= 16;
    e.write_code(16, static_cast<uint16_t>(code >> length));
  }
  if (length > 0) e.write_code(length, static_cast<uint16_t>(code << (16 - length)));
}

}  // namespace

uint16_t adaptive_decode_symbol(Engine& e) {
  AdaptiveHuffman& a = *e.adaptive;
  int s = walk(e, a, a.child[0]);
  a.update_symbol(s);
  if (s == a.escape) s += e.read_bits(8);
  return static_cast<uint16_t>(s);
}

void adaptive1_decode_begin(Engine& e) {
  e.adaptive->start_symbol_tree(kQz1Symbols, kQz1MaxMatch);
  e.max_match = kQz1MaxMatch;
  e.start_bit_input();
  e.fixed->position_symbols = kQz1PositionSymbols;
  HuffmanTables& t = *e.tables;
  build_fixed_position_code(t, 0, kQz1PositionSymbols);
  build_decode_table(t, kQz1PositionSymbols, t.short_lengths, kShortTableBits, t.short_table);
}

void adaptive2_decode_begin(Engine& e) {
  e.adaptive->start_symbol_tree(kQz2Symbols, kQz2MaxMatch);
  e.max_match = kQz2MaxMatch;
  e.start_bit_input();
  e.adaptive->start_position_tree(e.dictionary_bits);
}

uint16_t adaptive2_decode_position(Engine& e, uint16_t) {
  AdaptiveHuffman& a = *e.adaptive;
  a.grow_position_tree_to(e.decoded_count);
  int p = walk(e, a, a.child[kPositionRoot]) - kSymbolBound;
  a.update_position(p);
  return static_cast<uint16_t>(p * 64 + e.read_bits(6));
}

void adaptive1_encode_begin(Engine& e) {
  e.adaptive->start_symbol_tree(kQz1Symbols, kQz1MaxMatch);
  e.max_match = kQz1MaxMatch;
  e.start_bit_output();
  build_fixed_position_code(*e.tables, 0, kQz1PositionSymbols);
}

void adaptive1_encode_symbol(Engine& e, uint16_t code, uint16_t position) {
  assert(code < kQz1Symbols);
  AdaptiveHuffman& a = *e.adaptive;
  int length = 0;
  uint32_t bits = a.code_of(code, &length);
  send(e, bits, length);
  a.update_symbol(code);
  if (code >= 256) {
    const HuffmanTables& t = *e.tables;
    int p = (position >> 6) & (kQz1PositionSymbols - 1);
    e.write_code(t.short_lengths[p], t.short_codes[p]);
    e.write_bits(6, position & 63);
  }
}

void adaptive1_encode_finish(Engine& e) { e.write_code(7, 0); }

}  // namespace qz::codec

// Decoders of the methods that are read but never written:
//   "-qz3-"  static Huffman in blocks over 286 symbols (lengths 3..256, the
//            last symbol followed by 8 extra bits), positions in a code that
//            a block either sends or takes from the fixed "-qz3-" table;
//   "-lzs-"  a flag bit per item, 11-bit ring positions, 4-bit lengths;
//   "-lz5-"  a flag byte per eight items (least significant bit first),
//            12-bit ring positions over a window with a fixed pattern.
// "-lzs-" and "-lz5-" send absolute ring positions, which decode_position
// turns into distances with the window index of the match.
#pragma once

#include <cstdint>

namespace qz::codec {

class Engine;

inline constexpr int kFixedTableSymbols = 286;  // 256 literals + 30 lengths
inline constexpr int kFixedTableEscape = 285;   // followed by 8 extra bits
// "-lz5-": the pattern fills the 4096 - 18 ring bytes before the first
// output byte, i.e. the end of the frame's window.
inline constexpr int kLz5PatternSize = 4096 - 18;

struct FixedDecoders {
  // "-qz3-" (and the "-qz1-" positions, which share the position decoder).
  uint16_t block_left = 0;         // 0 at a block head; a head of 0 means 65536
  uint16_t position_symbols = 128;
  // "-lzs-" and "-lz5-"
  uint16_t match_position = 0;
  uint8_t flag_byte = 0;
  int8_t flags_left = 0;
};

// Position decoder of rows 1 and 3: a position symbol of the fixed or sent
// code in the short table, then 6 low bits.
uint16_t fixed_decode_position(Engine& engine, uint16_t window_index);

// Row 3.
uint16_t qz3_decode_symbol(Engine& engine);
void qz3_decode_begin(Engine& engine);
// Row 6.
uint16_t lzs_decode_symbol(Engine& engine);
uint16_t lzs_decode_position(Engine& engine, uint16_t window_index);
void lzs_decode_begin(Engine& engine);
// Row 7.
uint16_t lz5_decode_symbol(Engine& engine);
uint16_t lz5_decode_position(Engine& engine, uint16_t window_index);
void lz5_decode_begin(Engine& engine);

}  // namespace qz::codec

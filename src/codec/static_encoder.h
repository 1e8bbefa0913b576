// The static Huffman encoder ("-qz4-"/"-qz5-", encoder row 2): buffers the
// parse's literals and matches, and writes them in blocks, each with three
// canonical prefix codes (symbols, pre-code, position classes) built from
// the block's own frequencies.
//
// Symbol buffer: items in groups of up to eight, each group led by a flag
// byte (bit 7 for the first item; 1 = match).  A literal takes its byte; a
// match takes length - 3 and a 16-bit word (little-endian) holding the
// position class j in bits 0..3 and the j - 1 bits below the position's top
// bit left-aligned from bit 15 down.  A new group starts only below the fill
// limit (size - 24), and a group of eight matches with its flag byte takes
// 25 bytes, so a group always fits.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "codec/huffman_tables.h"

namespace qz::codec {

class Engine;
class BlockStage;

// The buffer may be filled up to its size minus this.
inline constexpr size_t kSymbolBufferReserve = 24;
// Frequencies of an alphabet of n symbols and of its n - 1 inner nodes.
inline constexpr int kSymbolFreqCount = 2 * kSymbolCount - 1;        // 1019
inline constexpr int kPositionFreqCount = 2 * kPositionClasses - 1;  // 27
inline constexpr int kPreCodeFreqCount = 2 * kPreCodeCount - 1;      // 37
inline constexpr int kMaxCodeLength = 16;

// Scratch of the code builder.
struct HuffmanBuilder {
  uint16_t heap[kSymbolCount + 1];  // index 1 is the top
  int heap_size = 0;
  uint16_t leaf_order[kSymbolCount];  // leaves in the order they left the heap
  int leaf_count = 0;
  uint16_t length_count[kMaxCodeLength + 1];
  uint16_t* first_child = nullptr;   // child arrays, indexed by inner node
  uint16_t* second_child = nullptr;
};

// Builds a canonical code of at most 16 bits for the n symbols whose
// frequencies are freq[0..n-1] (freq must have 2n - 1 entries: the inner
// nodes' sums go behind).  Returns the root: an inner node number (n or
// more) when two or more symbols occur, else the one symbol that occurs
// (0 when none does), whose length stays 0.  Codes are left-aligned.
int build_huffman_code(HuffmanBuilder& builder, int n, uint16_t* freq, uint8_t* lengths,
                       uint16_t* codes);

struct StaticEncoder {
  uint8_t* buffer = nullptr;  // inside the match tree's block
  size_t buffer_size = 0;
  size_t fill_limit = 0;
  size_t write_pos = 0;
  size_t flag_pos = 0;
  uint8_t flag_mask = 1;

  uint16_t symbol_freq[kSymbolFreqCount];
  uint16_t position_freq[kPositionFreqCount];
  uint16_t precode_freq[kPreCodeFreqCount];
  uint16_t symbol_codes[kSymbolCount];
  HuffmanBuilder builder;
  // Non-null while full blocks go to a coder thread (block_stage.h).
  BlockStage* stage = nullptr;

  // Gives the encoder its buffer (from prepare_encoder).
  void set_buffer(uint8_t* memory, size_t size) {
    buffer = memory;
    buffer_size = size;
    fill_limit = size - kSymbolBufferReserve;
  }
};

// Encoder row 2.
void static_encode_symbol(Engine& engine, uint16_t code, uint16_t position);
void static_encode_begin(Engine& engine);
void static_encode_finish(Engine& engine);

// The pieces of writing a block, callable on their own by tests.
void flush_block(Engine& engine);
void count_precode_freq(StaticEncoder& encoder, const uint8_t* symbol_lengths);
void write_short_lengths(Engine& engine, int alphabet_size, int count_width, int zero_run_index);
void write_symbol_lengths(Engine& engine);

// Position class of a match position: its number of significant bits.
inline unsigned position_class(unsigned position) { return static_cast<unsigned>(std::bit_width(position)); }

}  // namespace qz::codec

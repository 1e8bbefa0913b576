// Adaptive Huffman coding: "-qz1-" (written and read; 4 KB dictionary,
// matches of 3 to 60 bytes, positions in a fixed prefix code) and "-qz2-"
// (read only; 8 KB dictionary, matches of 3 to 256 bytes, positions in a
// second adaptive tree that grows with the data decoded).  The built-in
// texts are "-qz2-" data made by tools/packer, which drives the same trees.
//
// Both trees live in one set of parallel slot arrays:
//   slots   0..627  the symbol tree, root 0   (2 x 314 symbols at most)
//   slots 628..883  the position tree, root 628 (2 x 128 position symbols)
// An internal node's `child` is the index i of its higher child; the other
// child is i - 1.  Pairs are always (odd, even), so a slot's parity is its
// code bit: odd slots are reached by a 1 bit, even slots by a 0 bit.  That
// is why the slot numbering cannot be changed.  A leaf holds ~symbol
// (position leaves ~(314 + p)).
//
// Within one tree the frequency never increases along the slots; a maximal
// run of equal frequencies is a block, led by its lowest slot.  Raising a
// node's weight first swaps it with its block's leader, which keeps the
// order without any search.
#pragma once

#include <cstdint>

namespace qz::codec {

class Engine;
struct HuffmanTables;

inline constexpr int kSymbolBound = 314;                  // 256 literals + lengths 3..60
inline constexpr int kPositionRoot = 2 * kSymbolBound;    // 628
inline constexpr int kPositionSymbolMax = 128;            // 8 KB in units of 64 bytes
inline constexpr int kSlotCount = kPositionRoot + 2 * kPositionSymbolMax;  // 884
inline constexpr int kLeafCount = kSymbolBound + kPositionSymbolMax;       // 442
// Every slot may lead a block of its own, so the pool holds one number per
// slot; 0 is never given out (the cursor starts at 2 and block 1 goes to the
// first leaves), so 0 marks "no block" in slots not yet in use.
inline constexpr int kBlockCount = kSlotCount;
// The symbol tree is rebuilt with halved weights when its root reaches this.
inline constexpr uint16_t kRebuildWeight = 0x8000;
// The position tree's root is kept above every other weight of its tree.
inline constexpr uint16_t kPositionRootWeight = 0xFFFF;
inline constexpr uint32_t kGrowthStopped = 0xFFFFFFFF;

// Both trees and their block pool.  Default-constructible; every start
// resets what the job will use.
struct AdaptiveHuffman {
  int16_t child[kSlotCount];
  uint16_t parent[kSlotCount];
  uint16_t frequency[kSlotCount];
  uint16_t block[kSlotCount];
  uint16_t leader[kBlockCount];
  uint16_t pool[kBlockCount];
  uint16_t pool_cursor = 2;
  uint16_t leaf_slot[kLeafCount];

  int symbol_count = 0;  // n: 314 for "-qz1-", 286 for "-qz2-"
  int escape = 512;      // the symbol followed by 8 extra bits (512: none)

  int newest_position_leaf = kPositionRoot;
  uint32_t position_updates = 0;  // since the last rebuild
  uint32_t position_limit = 8192;
  uint32_t next_growth = 64;

  // The symbol tree of n symbols, all of weight 1.
  void start_symbol_tree(int n, int max_match);
  // Counts one occurrence of symbol s.
  void update_symbol(int s);

  // The position tree: one leaf, position symbol 0.  Needs a started symbol
  // tree (the pool is shared).
  void start_position_tree(int dictionary_bits);
  // Adds the leaves for every 64 bytes passed: while decoded_count is beyond
  // the next growth point, the tree gains position symbol (point / 64).
  void grow_position_tree_to(uint32_t decoded_count);
  // Counts one occurrence of position symbol p.
  void update_position(int p);

  // The code of a symbol (or of 314 + p for a position symbol) as the walk
  // from the root reads it: the top bit of the result's low `*length` bits
  // is sent first.
  uint32_t code_of(int leaf, int* length) const;

 private:
  int increment(int slot);
  void swap_children(int p, int q);
  void place(int slot, int16_t content);
  void grow_position_tree(int p);
  void rebuild(int start, int end);
  uint16_t take_block();
  void release_block(uint16_t number);
};

// Fixed prefix codes of the position symbols: lengths into
// tables.short_lengths, left-aligned codes into tables.short_codes.
// description 0: "-qz1-" (64 symbols, lengths 3 to 8); 1: "-qz3-" (128
// symbols, lengths 2 to 9).
void build_fixed_position_code(HuffmanTables& tables, int description, int count);

// Decoder rows 1 and 2.  Row 1 decodes its positions with the fixed-code
// position decoder of "-qz3-" (fixed_decode_position, fixed_decoders.h).
uint16_t adaptive_decode_symbol(Engine& engine);
void adaptive1_decode_begin(Engine& engine);
uint16_t adaptive2_decode_position(Engine& engine, uint16_t window_index);
void adaptive2_decode_begin(Engine& engine);

// Encoder row 1.
void adaptive1_encode_symbol(Engine& engine, uint16_t code, uint16_t position);
void adaptive1_encode_begin(Engine& engine);
void adaptive1_encode_finish(Engine& engine);

}  // namespace qz::codec

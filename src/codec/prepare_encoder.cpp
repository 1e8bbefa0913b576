// The encoder set-up: row, dictionary, longest match, and the one block of
// memory that holds the match tree and the symbol buffer.
//
//   requested 5, free block >= 152,576 bytes: row 2, D = 8192, M = 256;
//       min(free block, 164,864) bytes: 148,480 of tree, the rest (4,096 to
//       16,384) symbol buffer; "-qz5-"
//   requested 5, less memory: row 2, D = 4096, M = 256, small block; "-qz4-"
//   requested 1: row 1, D = 4096, M = 60, small block; "-qz1-"
//
// The small block (90,624 bytes) is the tree for D = 4096 and a symbol
// buffer of 7,680 bytes.
#include <cstdlib>

#include "codec/engine.h"
#include "codec/match_tree.h"
#include "codec/static_encoder.h"
#include "platform/process.h"
#include "shared/services.h"

namespace qz::codec {
namespace {

constexpr size_t kLargeTree = match_tree_bytes(8192);  // 148,480
constexpr size_t kLargeThreshold = 152576;             // tree + 4,096 of buffer
constexpr size_t kLargeBlockMax = 164864;              // tree + 16,384 of buffer
constexpr size_t kSmallTree = match_tree_bytes(4096);  // 82,944
constexpr size_t kSmallBuffer = 7680;
constexpr size_t kSmallBlock = kSmallTree + kSmallBuffer;
static_assert(kSmallBlock == 90624);
static_assert(kLargeThreshold - kLargeTree == 4096 && kLargeBlockMax - kLargeTree == 16384);

// Makes `tree` own a block of `size` bytes; false when the system has none.
bool take_block(MatchTree& tree, size_t size, bool must_succeed) {
  if (tree.block != nullptr && tree.block_size == size) return true;  // already there
  std::free(tree.block);
  tree.block = nullptr;
  tree.block_size = 0;
  void* memory = must_succeed ? checked_alloc(size) : std::malloc(size);
  if (memory == nullptr) return false;
  tree.block = static_cast<uint8_t*>(memory);
  tree.block_size = size;
  return true;
}

}  // namespace

int Engine::prepare_encoder(int requested_method) {
  const bool old_method = requested_method == kAdaptive1;
  MatchTree& tree = *matcher;
  encoder = kEncoderTable[old_method ? 1 : 2];
  tree.max_match = old_method ? 60 : 256;

  int method = requested_method;
  size_t tree_bytes = kSmallTree;
  unsigned d = 4096;
  bool large = false;
  if (!old_method) {
    const size_t free_block = platform::largest_free_block();
    if (free_block >= kLargeThreshold) {
      const size_t size = free_block < kLargeBlockMax ? free_block : kLargeBlockMax;
      // Where the system cannot give the block after all, the small
      // configuration still works.
      large = take_block(tree, size, false);
    }
    if (large) {
      tree_bytes = kLargeTree;
      d = 8192;
    } else {
      method = kStatic4;
    }
  }
  if (!large) take_block(tree, kSmallBlock, true);

  tree.dictionary_bits = static_cast<uint16_t>(d == 8192 ? 13 : 12);
  tree.lay_out(tree.block, d);
  static_encoder->set_buffer(tree.block + tree_bytes, tree.block_size - tree_bytes);

  dictionary_bits = tree.dictionary_bits;
  dictionary_size = static_cast<uint16_t>(d);
  max_match = static_cast<uint16_t>(tree.max_match);
  encoder_method = method;
  return method;
}

}  // namespace qz::codec

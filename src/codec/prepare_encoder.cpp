// The encoder set-up: row, dictionary, longest match, and the one block of
// memory that holds the match tree and the symbol buffer.
//
//   requested 5, free block >= 152,576 bytes: row 2, D = 8192, M = 256; the
//       symbol buffer is what min(free block, 164,864) leaves beside the
//       148,480 bytes that the tree takes in the compact layout of the
//       format's reference memory plan (4,096 to 16,384); "-qz5-"
//   requested 5, less memory: row 2, D = 4096, M = 256, a 7,680-byte symbol
//       buffer (the 90,624-byte small plan); "-qz4-"
//   requested 1: row 1, D = 4096, M = 60, the small plan; "-qz1-"
//
// The buffer size decides where blocks end, so it follows the plan exactly.
// The tree itself keeps each node's fields side by side (TreeNode) and gives
// every (root, byte) pair a slot of its own, which takes more bytes than the
// plan's separate tables but touches far fewer cache lines and walks no
// bucket chain at the top level; it is allocated once and never grows.
#include <cstdlib>

#include "codec/engine.h"
#include "codec/match_tree.h"
#include "codec/static_encoder.h"
#include "platform/process.h"
#include "shared/services.h"

namespace qz::codec {
namespace {

// The reference memory plan.
constexpr size_t kPlanLargeTree = 148480;  // tables for D = 8192
constexpr size_t kLargeThreshold = 152576;  // tree + 4,096 of buffer
constexpr size_t kLargeBlockMax = 164864;   // tree + 16,384 of buffer
constexpr size_t kSmallBuffer = 7680;       // beside 82,944 of tree: 90,624
static_assert(kLargeThreshold - kPlanLargeTree == 4096 && kLargeBlockMax - kPlanLargeTree == 16384);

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
  unsigned d = 4096;
  size_t buffer_size = kSmallBuffer;
  bool large = false;
  if (!old_method) {
    const size_t free_block = platform::largest_free_block();
    if (free_block >= kLargeThreshold) {
      const size_t plan = free_block < kLargeBlockMax ? free_block : kLargeBlockMax;
      buffer_size = plan - kPlanLargeTree;
      // Where the system cannot give the block after all, the small
      // configuration still works.
      large = take_block(tree, match_tree_bytes(8192) + buffer_size, false);
    }
    if (large) {
      d = 8192;
    } else {
      method = kStatic4;
      buffer_size = kSmallBuffer;
    }
  }
  const size_t tree_bytes = match_tree_bytes(d);
  if (!large) take_block(tree, tree_bytes + kSmallBuffer, true);

  tree.dictionary_bits = static_cast<uint16_t>(d == 8192 ? 13 : 12);
  tree.lay_out(tree.block, d);
  static_encoder->set_buffer(tree.block + tree_bytes, buffer_size);

  dictionary_bits = tree.dictionary_bits;
  dictionary_size = static_cast<uint16_t>(d);
  max_match = static_cast<uint16_t>(tree.max_match);
  encoder_method = method;
  return method;
}

}  // namespace qz::codec

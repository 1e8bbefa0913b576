#include "codec/match_tree.h"

#include <cstdlib>
#include <cstring>

#include "codec/match_tree_steps.h"

namespace qz::codec {

using namespace tree_steps;

MatchTree::~MatchTree() { std::free(block); }

void MatchTree::lay_out(uint8_t* memory, unsigned d) {
  dictionary_size = d;
  nodes = reinterpret_cast<TreeNode*>(memory);
  shape = reinterpret_cast<NodeShape*>(nodes + 2 * d + kBucketCount);
  root_child = reinterpret_cast<uint16_t*>(shape + d + 256);
}

void MatchTree::reset() {
  const unsigned d = dictionary_size;
  for (unsigned v = 0; v < 256; ++v) {
    shape[d + v].depth = 1;
    shape[d + v].fanout = 0;
    nodes[d + v].last_pos = 0;
  }
  for (unsigned x = d; x < 2 * d; ++x) nodes[x].parent = 0;
  for (unsigned h = 0; h < kBucketCount; ++h) nodes[2 * d + h].next = 0;
  std::memset(root_child, 0, kRootSlotCount * sizeof(uint16_t));
  for (unsigned k = 0; k < d; ++k) nodes[k].next = static_cast<uint16_t>(k + 1);
  free_head = 1;
}

unsigned MatchTree::chained_child(unsigned parent, unsigned byte) { return tables_of(*this).chained_child(parent, byte); }

void MatchTree::remove(unsigned x) {
  uint16_t free = free_head;
  remove_leaf(tables_of(*this), x, free);
  free_head = free;
}

void MatchTree::insert() {
  uint16_t free = free_head;
  const Found found = insert_string(tables_of(*this), max_match, Found{match_len, match_pos}, free);
  free_head = free;
  match_len = found.len;
  match_pos = found.pos;
}

void MatchTree::step() { step_tree(*this); }

}  // namespace qz::codec

// The match search over the sliding dictionary.
#include "codec/match_tree.h"

#include <cstdlib>
#include <cstring>

#include "codec/match_tree_steps.h"

namespace qz::codec {

using namespace tree_steps;

MatchTree::~MatchTree() { std::free(block); }

void MatchTree::lay_out(uint8_t* memory, unsigned d) {
  // Each encoding job lays the tables out again; only new tables (another
  // block, or another size) hold nothing that a short reset can rely on.
  if (reinterpret_cast<uint8_t*>(nodes) != memory || dictionary_size != d || laid_out_size != block_size) {
    needs_full_reset = true;
  }
  laid_out_size = block_size;
  dictionary_size = d;
  nodes = reinterpret_cast<TreeNode*>(memory);
  shape = reinterpret_cast<NodeShape*>(nodes + 2 * d + kBucketCount);
  root_child = reinterpret_cast<uint16_t*>(shape + d + 256);
}

namespace {

// Empties the bucket or root slot that node k sits in, when it is in the
// tree.  Every non-empty chain has a first member whose prev is the bucket
// head, and every set root slot holds a child whose prev names the slot, so
// doing this for every node that may be in the tree empties them all.
// Clearing one more is harmless: all of them end at 0.
void clear_home_of(MatchTree& t, unsigned k) {
  const unsigned d = t.dictionary_size;
  const TreeNode& n = t.nodes[k];
  if (n.parent == 0) return;
  if ((n.prev & kRootSlot) != 0) {
    if (n.parent >= d && n.parent < d + 256) t.root_child[t.root_slot(n.parent, n.prev & 0xFF)] = 0;
  } else if (n.prev >= 2 * d && n.prev < 2 * d + kBucketCount) {
    t.nodes[n.prev].next = 0;
  }
}

// Every bucket head and root slot empty.  A head uses only its next field,
// so the whole records are cleared.
void clear_buckets_and_root_slots(MatchTree& t) {
  std::memset(static_cast<void*>(t.nodes + 2 * t.dictionary_size), 0, kBucketCount * sizeof(TreeNode));
  std::memset(t.root_child, 0, kRootSlotCount * sizeof(uint16_t));
}

// Up to this many used nodes the short reset empties their homes one by one.
constexpr unsigned kClearOneByOne = 1024;

}  // namespace

void MatchTree::reset() {
  const unsigned d = dictionary_size;
  for (unsigned v = 0; v < 256; ++v) {
    shape[d + v].depth = 1;
    shape[d + v].fanout = 0;
    nodes[d + v].last_pos = 0;
  }
  const unsigned low = used_low < cur_pos ? used_low : cur_pos;
  const unsigned high = used_high > cur_pos ? used_high : cur_pos;
  if (!needs_full_reset && low >= d && high < 2 * d) {
    // Without a slide, position p is leaf p and no leaf has left the tree,
    // so no branch node was given back: the ones in use are those taken
    // from the front of the ordered free list, 1 to free_head - 1 (and each
    // insert takes at most one).
    const unsigned inserts = high - low + 1 + insert_calls;
    unsigned branches = inserts + 1 < d ? inserts + 1 : d - 1;
    if (free_head != 0 && free_head < branches) branches = free_head;
    if (branches + (high - low) < kClearOneByOne) {
      for (unsigned k = 1; k <= branches; ++k) clear_home_of(*this, k);
      for (unsigned x = low; x <= high; ++x) {
        clear_home_of(*this, x);
        nodes[x].parent = 0;
      }
    } else {
      // Past a thousand nodes, emptying each one's bucket or root slot (a
      // store to a cache line of its own) costs more than clearing all
      // bucket heads and root slots at once.
      for (unsigned x = low; x <= high; ++x) nodes[x].parent = 0;
      clear_buckets_and_root_slots(*this);
    }
    for (unsigned k = 0; k <= branches; ++k) nodes[k].next = static_cast<uint16_t>(k + 1);
  } else {
    for (unsigned x = d; x < 2 * d; ++x) nodes[x].parent = 0;
    clear_buckets_and_root_slots(*this);
    for (unsigned k = 0; k < d; ++k) nodes[k].next = static_cast<uint16_t>(k + 1);
  }
  free_head = 1;
  needs_full_reset = false;
  used_low = 2 * d;
  used_high = 0;
  insert_calls = 0;
}

unsigned MatchTree::chained_child(unsigned parent, unsigned byte) { return tables_of(*this).chained_child(parent, byte); }

void MatchTree::remove(unsigned x) {
  needs_full_reset = true;  // a branch node given back breaks the order
  uint16_t free = free_head;
  NoShadow none;
  remove_leaf(tables_of(*this), x, free, none);
  free_head = free;
}

void MatchTree::insert() {
  if (cur_pos < used_low) used_low = cur_pos;
  if (cur_pos > used_high) used_high = cur_pos;
  ++insert_calls;
  uint16_t free = free_head;
  NoShadow none;
  const Found found = insert_string(tables_of(*this), max_match, Found{match_len, match_pos}, free, none);
  free_head = free;
  match_len = found.len;
  match_pos = found.pos;
}

// Steps through here may come from anywhere (tests drive the tree by hand),
// so they leave no bound on what was touched.
void MatchTree::step() {
  needs_full_reset = true;
  step_tree(*this);
}

}  // namespace qz::codec

// The adaptive trees: start, weight increments with block leaders, the
// growing position tree and the rebuild with halved weights.  Encoder and
// decoder call exactly these operations in the same order, which is what
// keeps their trees equal.
#include <cassert>

#include "codec/adaptive.h"

namespace qz::codec {

uint16_t AdaptiveHuffman::take_block() {
  assert(pool_cursor < kBlockCount);
  return pool[pool_cursor++];
}

void AdaptiveHuffman::release_block(uint16_t number) { pool[--pool_cursor] = number; }

// Puts a node's content into a slot and points its back links there.
void AdaptiveHuffman::place(int slot, int16_t content) {
  child[slot] = content;
  if (content < 0) {
    leaf_slot[~content] = static_cast<uint16_t>(slot);
  } else {
    parent[content] = parent[content - 1] = static_cast<uint16_t>(slot);
  }
}

void AdaptiveHuffman::swap_children(int p, int q) {
  int16_t at_p = child[p];
  place(p, child[q]);
  place(q, at_p);
}

void AdaptiveHuffman::start_symbol_tree(int n, int max_match) {
  assert(n >= 2 && n <= kSymbolBound);
  symbol_count = n;
  escape = n >= max_match + 254 ? 512 : n - 1;
  for (int i = 0; i < kBlockCount; ++i) pool[i] = static_cast<uint16_t>(i);
  // All slots, the position tree's too: "is the next slot in my block?"
  // must never match a number left over from an earlier job.
  for (int i = 0; i < kSlotCount; ++i) block[i] = 0;

  // Leaves: symbol 0 in the highest slot, symbol n - 1 in slot n - 1.
  for (int i = 0; i < n; ++i) {
    int j = 2 * n - 2 - i;
    frequency[j] = 1;
    child[j] = static_cast<int16_t>(~i);
    leaf_slot[i] = static_cast<uint16_t>(j);
    block[j] = 1;
  }
  pool_cursor = 2;
  leader[1] = static_cast<uint16_t>(n - 1);

  // Internal nodes from the bottom up, each over the pair (i - 1, i).
  int i = 2 * n - 2;
  for (int j = n - 2; j >= 0; --j, i -= 2) {
    frequency[j] = static_cast<uint16_t>(frequency[i] + frequency[i - 1]);
    child[j] = static_cast<int16_t>(i);
    parent[i] = parent[i - 1] = static_cast<uint16_t>(j);
    block[j] = frequency[j] == frequency[j + 1] ? block[j + 1] : take_block();
    leader[block[j]] = static_cast<uint16_t>(j);
  }
}

// Raises the weight of one node by one, keeping the frequencies in order:
// the node first trades places with its block's leader, so that after the
// raise it is still no heavier than the slot before it.  Returns the parent
// of the slot whose weight was raised.
int AdaptiveHuffman::increment(int p) {
  assert(p > 0);
  uint16_t b = block[p];
  int q = leader[b];
  if (q != p) {
    swap_children(p, q);
    p = q;
  } else if (block[p + 1] != b) {
    // p is alone in its block: the block moves with it or merges upward.
    ++frequency[p];
    if (frequency[p] == frequency[p - 1]) {
      release_block(b);
      block[p] = block[p - 1];
    }
    return parent[p];
  }
  // p is the leader and leaves its block, which keeps the slots behind it.
  leader[b] = static_cast<uint16_t>(leader[b] + 1);
  ++frequency[p];
  if (frequency[p] == frequency[p - 1]) {
    block[p] = block[p - 1];
  } else {
    uint16_t fresh = take_block();
    block[p] = fresh;
    leader[fresh] = static_cast<uint16_t>(p);
  }
  return parent[p];
}

void AdaptiveHuffman::update_symbol(int s) {
  if (frequency[0] == kRebuildWeight) rebuild(0, 2 * symbol_count - 1);
  ++frequency[0];
  // The root itself is only counted above.
  for (int slot = leaf_slot[s]; (slot = increment(slot)) != 0;) {
  }
}

void AdaptiveHuffman::start_position_tree(int dictionary_bits) {
  frequency[kPositionRoot] = 1;
  child[kPositionRoot] = static_cast<int16_t>(~kSymbolBound);
  leaf_slot[kSymbolBound] = kPositionRoot;
  uint16_t b = take_block();
  block[kPositionRoot] = b;
  leader[b] = kPositionRoot;
  newest_position_leaf = kPositionRoot;
  position_updates = 0;
  // The slots hold 128 position symbols; a larger dictionary would need
  // more, so the tree stops growing there.
  uint32_t limit = dictionary_bits >= 13 ? 8192u : 1u << dictionary_bits;
  position_limit = limit;
  next_growth = 64;
}

void AdaptiveHuffman::update_position(int p) {
  if (position_updates == kRebuildWeight) {
    rebuild(kPositionRoot, newest_position_leaf + 1);
    position_updates = frequency[kPositionRoot];
    frequency[kPositionRoot] = kPositionRootWeight;
  }
  for (int slot = leaf_slot[kSymbolBound + p]; slot != kPositionRoot;) slot = increment(slot);
  ++position_updates;
}

// Splits the newest leaf m into a parent over (m's old content, a new leaf
// of weight 0 for p) and counts p once.
void AdaptiveHuffman::grow_position_tree(int p) {
  int m = newest_position_leaf;
  int r = m + 1;
  int q = m + 2;
  assert(q < kSlotCount);
  place(r, child[m]);
  frequency[r] = frequency[m];
  block[r] = block[m];
  child[q] = static_cast<int16_t>(~(kSymbolBound + p));
  frequency[q] = 0;
  child[m] = static_cast<int16_t>(q);
  parent[r] = parent[q] = static_cast<uint16_t>(m);
  if (m == kPositionRoot) {
    frequency[m] = kPositionRootWeight;
    leader[block[m]] = static_cast<uint16_t>(leader[block[m]] + 1);
  }
  newest_position_leaf = q;
  leaf_slot[kSymbolBound + p] = static_cast<uint16_t>(q);
  uint16_t b = take_block();
  block[q] = b;
  leader[b] = static_cast<uint16_t>(q);
  update_position(p);
}

void AdaptiveHuffman::grow_position_tree_to(uint32_t decoded_count) {
  while (next_growth < 0x10000 && decoded_count > next_growth) {
    grow_position_tree(static_cast<int>(next_growth / 64));
    next_growth += 64;
    if (next_growth >= position_limit) next_growth = kGrowthStopped;
  }
}

// Rebuilds the tree in slots [start, end) from its leaves with their weights
// halved (rounded up), in the order a fresh build would give.
void AdaptiveHuffman::rebuild(int start, int end) {
  // 1. Compact the leaves to the front; every block number goes back.
  int j = start;
  for (int i = start; i < end; ++i) {
    if (leader[block[i]] == i) release_block(block[i]);
    if (child[i] < 0) {
      frequency[j] = static_cast<uint16_t>((frequency[i] + 1) / 2);
      child[j] = child[i];
      ++j;
    }
  }
  --j;  // the last compacted leaf

  // 2. From the bottom up: each new node over the pair (l, l + 1) goes
  // behind every leaf heavier than it; leaves of its weight or less follow
  // it.  The search for the first such leaf only needs the leaves not yet
  // placed: when none of them qualifies, no leaf moves.  (A tree of a single
  // leaf has no pair and only gets its links back.)
  auto move_down = [this](int from, int to) {
    frequency[to] = frequency[from];
    child[to] = child[from];
  };
  int i = j > start ? end - 1 : start - 1;
  int l = end - 2;
  while (i >= start) {
    for (; i >= l; --i, --j) move_down(j, i);
    uint16_t f = static_cast<uint16_t>(frequency[l] + frequency[l + 1]);
    int k = start;
    while (k <= j && frequency[k] > f) ++k;
    for (; j >= k; --i, --j) move_down(j, i);
    frequency[i] = f;
    child[i] = static_cast<int16_t>(l + 1);
    --i;
    l -= 2;
  }

  // 3. Back links and blocks.
  uint16_t running = 0;
  uint16_t current = 0;
  for (i = start; i < end; ++i) {
    int16_t c = child[i];
    if (c < 0) {
      leaf_slot[~c] = static_cast<uint16_t>(i);
    } else {
      parent[c] = parent[c - 1] = static_cast<uint16_t>(i);
    }
    if (frequency[i] != running) {
      current = take_block();
      leader[current] = static_cast<uint16_t>(i);
      running = frequency[i];
    }
    block[i] = current;
  }
}

uint32_t AdaptiveHuffman::code_of(int leaf, int* length) const {
  int root = leaf < kSymbolBound ? 0 : kPositionRoot;
  uint32_t code = 0;
  int n = 0;
  for (int slot = leaf_slot[leaf]; slot != root; slot = parent[slot]) {
    code |= static_cast<uint32_t>(slot & 1) << n;
    ++n;
  }
  *length = n;
  return code;
}

}  // namespace qz::codec

#include "codec/match_tree.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace qz::codec {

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

// The one child left under r, found by looking at every byte.
unsigned MatchTree::remaining_child(unsigned r) {
  for (unsigned v = 0; v < 256; ++v) {
    const unsigned c = chained_child(r, v);
    if (c != 0) return c;
  }
  return 0;  // not reached: r has a child
}

// Puts `node` first in the chain of (parent, byte) without counting it.
inline void MatchTree::link_at_head(unsigned node, unsigned parent, unsigned byte) {
  const unsigned head = bucket_head(parent, byte);
  const unsigned first = nodes[head].next;
  nodes[node].prev = static_cast<uint16_t>(head);
  nodes[node].next = static_cast<uint16_t>(first);
  nodes[first].prev = static_cast<uint16_t>(node);  // first == 0: scratch entry
  nodes[head].next = static_cast<uint16_t>(node);
  nodes[node].parent = static_cast<uint16_t>(parent);
}

inline void MatchTree::attach(unsigned node, unsigned parent, unsigned byte) {
  link_at_head(node, parent, byte);
  ++shape[parent].fanout;
}

// Gives `node` the empty slot of (root, byte).  Its next is 0: it is in no
// chain.
inline void MatchTree::attach_to_root(unsigned node, unsigned root, unsigned byte) {
  root_child[root_slot(root, byte)] = static_cast<uint16_t>(node);
  nodes[node].prev = static_cast<uint16_t>(kRootSlot | byte);
  nodes[node].next = 0;
  nodes[node].parent = static_cast<uint16_t>(root);
  ++shape[root].fanout;
}

// Takes `node` out of its chain or its root slot; its parent is still set.
inline void MatchTree::unlink(unsigned node) {
  const unsigned prev = nodes[node].prev;
  if (prev & kRootSlot) {
    root_child[root_slot(nodes[node].parent, prev & 0xFF)] = 0;
    return;
  }
  const unsigned next = nodes[node].next;
  nodes[prev].next = static_cast<uint16_t>(next);
  nodes[next].prev = static_cast<uint16_t>(prev);
}

// `replacement` takes over the chain links or the root slot of `node`, whose
// parent is still set.
inline void MatchTree::put_in_place(unsigned replacement, unsigned node) {
  const unsigned prev = nodes[node].prev;
  if (prev & kRootSlot) {
    root_child[root_slot(nodes[node].parent, prev & 0xFF)] = static_cast<uint16_t>(replacement);
    nodes[replacement].prev = static_cast<uint16_t>(prev);
    nodes[replacement].next = 0;
    return;
  }
  const unsigned next = nodes[node].next;
  nodes[replacement].prev = static_cast<uint16_t>(prev);
  nodes[replacement].next = static_cast<uint16_t>(next);
  nodes[prev].next = static_cast<uint16_t>(replacement);
  nodes[next].prev = static_cast<uint16_t>(replacement);
}

void MatchTree::remove(unsigned x) {
  if (nodes[x].parent == 0) return;
  unlink(x);
  const unsigned r = nodes[x].parent;
  nodes[x].parent = 0;
  // A leaf out of the tree keeps a next only when a newer identical string
  // replaced it; a removed one ends the search for a replacement here.
  nodes[x].next = 0;
  // Eight-bit count: a node with 256 children holds 0 and reads 255 after
  // this decrement, so the test below stays exact.
  --shape[r].fanout;
  if (is_root(r) || shape[r].fanout >= 2) return;

  // r keeps one child and goes away.  Its recent position is carried to the
  // ancestors that still wait for one, and to the first that does not.
  const unsigned t = nodes[r].last_pos & ~kPendingFlag;
  unsigned s = unwrap(t);
  unsigned q = nodes[r].parent;
  while (nodes[q].last_pos & kPendingFlag) {
    const unsigned u = unwrap(nodes[q].last_pos & ~kPendingFlag);
    if (u > s) s = u;
    nodes[q].last_pos = static_cast<uint16_t>(wrap(s));
    q = nodes[q].parent;
  }
  if (!is_root(q)) {
    const unsigned u = unwrap(nodes[q].last_pos);
    if (u > s) s = u;
    nodes[q].last_pos = static_cast<uint16_t>(wrap(s) | kPendingFlag);
  }

  // The remaining child lies on the path from leaf t (or from the leaf that
  // replaced it) up to r.
  unsigned c = t;
  while (c != 0 && nodes[c].parent == 0) c = nodes[c].next;
  while (c != 0 && nodes[c].parent != r) {
    c = nodes[c].parent;
    if (is_root(c)) c = 0;
  }
  // When last_pos names the very string just removed, its chain link is
  // stale and the path ends nowhere; r's one child then is found in one of
  // its 256 buckets instead of climbing through unrelated nodes for ever.
  if (c == 0) c = remaining_child(r);

  unlink(c);
  put_in_place(c, r);
  nodes[c].parent = nodes[r].parent;
  nodes[r].parent = 0;
  nodes[r].next = free_head;
  free_head = static_cast<uint16_t>(r);
}

// Length of the common run of a and b from `from` up to `limit`.
static inline unsigned common_length(const uint8_t* a, const uint8_t* b, unsigned from, unsigned limit) {
  unsigned n = from;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time while a whole word lies below the limit; the first
    // differing byte is the lowest set byte of the xor (little-endian load).
    while (n + 8 <= limit) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) return n + (static_cast<unsigned>(std::countr_zero(x ^ y)) >> 3);
      n += 8;
    }
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

void MatchTree::insert() {
  const unsigned p = cur_pos;
  unsigned r;
  unsigned q;
  if (match_len >= 4) {
    // The string at p shares at least match_len - 1 bytes with the one at
    // match_pos + 1: start below the deepest node of that path that is
    // shallower than this.
    const unsigned k = match_len - 1;
    r = wrap(match_pos + 1);
    while (nodes[r].parent == 0) r = nodes[r].next;
    q = nodes[r].parent;
    while (shape[q].depth >= k) {
      r = q;
      q = nodes[q].parent;
    }
    unsigned t = q;
    while (nodes[t].last_pos & kPendingFlag) {
      nodes[t].last_pos = static_cast<uint16_t>(p);
      t = nodes[t].parent;
    }
    if (!is_root(t)) nodes[t].last_pos = static_cast<uint16_t>(p | kPendingFlag);
    match_len = k;
  } else {
    q = dictionary_size + text[p];
    match_len = 1;
    r = root_child[root_slot(q, text[p + 1])];
    if (r == 0) {
      attach_to_root(p, q, text[p + 1]);
      return;
    }
    match_len = 2;
  }
  walk(r, q);
}

// Descends from r (child of q) comparing the string at cur_pos; ends by
// attaching, splitting or replacing.
void MatchTree::walk(unsigned r, unsigned q) {
  TreeNode* const node = nodes;
  const unsigned p = cur_pos;
  const unsigned d = dictionary_size;
  const unsigned m = max_match;
  const uint8_t* const here = text + p;
  unsigned len = match_len;
  unsigned pos;
  for (;;) {
    unsigned limit;
    if (r >= d) {
      limit = m;
      pos = r < p ? r : r - d;
    } else {
      limit = shape[r].depth;
      const unsigned u = node[r].last_pos & ~kPendingFlag;
      pos = u < p ? u : u - d;
    }
    if (len < limit) {
      len = common_length(here, text + pos, len, limit);
      if (len < limit) {
        match_len = len;
        match_pos = pos;
        split(r, q);
        return;
      }
    }
    if (len == m) {
      // r is a leaf with the same M bytes: keep only the newer string, and
      // let the old leaf lead to it.
      put_in_place(p, r);
      node[p].parent = static_cast<uint16_t>(q);
      node[r].parent = 0;
      node[r].next = static_cast<uint16_t>(p);
      break;
    }
    node[r].last_pos = static_cast<uint16_t>(p);
    q = r;
    r = chained_child(q, here[len]);
    if (r == 0) {
      attach(p, q, here[len]);
      break;
    }
    ++len;
  }
  match_len = len;
  match_pos = pos;
}

// r's edge and the string at cur_pos part after match_len bytes: a new
// branch node takes r's place with both below it.
void MatchTree::split(unsigned r, unsigned q) {
  const unsigned p = cur_pos;
  const unsigned n = free_head;
  free_head = nodes[n].next;
  nodes[n].last_pos = static_cast<uint16_t>(p);
  nodes[n].parent = static_cast<uint16_t>(q);
  shape[n].depth = static_cast<uint8_t>(match_len);
  shape[n].fanout = 2;
  put_in_place(n, r);
  link_at_head(r, n, text[match_pos + match_len]);
  link_at_head(p, n, text[p + match_len]);
}

void MatchTree::step() {
  remove(cur_pos);
  insert();
}

}  // namespace qz::codec

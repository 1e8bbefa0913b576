// The steps of the match search (removal and insertion), inline so that the
// parse loop runs them without a call per position; match_tree.cpp wraps
// them as MatchTree's members.
#pragma once

#include <bit>
#include <cstring>

#include "codec/match_tree.h"

namespace qz::codec::tree_steps {

// The tables and the position of one step, copied into locals.  The shapes
// are bytes, and a byte store may alias anything, so working through the
// MatchTree members would reload every pointer after each fanout update;
// a local copy whose address never escapes stays in registers.
struct Tables {
  TreeNode* node;
  NodeShape* shape;
  uint16_t* root_child;
  const uint8_t* text;
  unsigned d;  // dictionary size
  unsigned p;  // cur_pos

  unsigned unwrap(unsigned leaf) const { return leaf < p ? leaf : leaf - d; }
  unsigned wrap(unsigned position) const { return (position & (d - 1)) + d; }
  bool is_root(unsigned n) const { return n >= d; }
  unsigned bucket_head(unsigned parent, unsigned byte) const {
    return 2 * d + ((parent + 32 * byte) & (kBucketCount - 1));
  }
  unsigned root_slot(unsigned root, unsigned byte) const { return ((root - d) << 8) | byte; }

  // The child of branch node `parent` whose edge begins with `byte`, or 0.
  // Node 0 acts as the sentinel that ends every chain.
  unsigned chained_child(unsigned parent, unsigned byte) const {
    node[0].parent = static_cast<uint16_t>(parent);
    unsigned r = node[bucket_head(parent, byte)].next;
    while (node[r].parent != parent) r = node[r].next;
    return r;
  }

  // Puts `n` first in the chain of (parent, byte) without counting it.
  void link_at_head(unsigned n, unsigned parent, unsigned byte) const {
    const unsigned head = bucket_head(parent, byte);
    const unsigned first = node[head].next;
    node[n].prev = static_cast<uint16_t>(head);
    node[n].next = static_cast<uint16_t>(first);
    node[first].prev = static_cast<uint16_t>(n);  // first == 0: scratch entry
    node[head].next = static_cast<uint16_t>(n);
    node[n].parent = static_cast<uint16_t>(parent);
  }

  void attach(unsigned n, unsigned parent, unsigned byte) const {
    link_at_head(n, parent, byte);
    ++shape[parent].fanout;
  }

  // Gives `n` the empty slot of (root, byte).  Its next is 0: it is in no
  // chain.
  void attach_to_root(unsigned n, unsigned root, unsigned byte) const {
    root_child[root_slot(root, byte)] = static_cast<uint16_t>(n);
    node[n].prev = static_cast<uint16_t>(kRootSlot | byte);
    node[n].next = 0;
    node[n].parent = static_cast<uint16_t>(root);
    ++shape[root].fanout;
  }

  // Takes `n` out of its chain or its root slot; its parent is still set.
  void unlink(unsigned n) const {
    const unsigned prev = node[n].prev;
    if (prev & kRootSlot) {
      root_child[root_slot(node[n].parent, prev & 0xFF)] = 0;
      return;
    }
    const unsigned next = node[n].next;
    node[prev].next = static_cast<uint16_t>(next);
    node[next].prev = static_cast<uint16_t>(prev);
  }

  // `replacement` takes over the chain links or the root slot of `n`, whose
  // parent is still set.
  void put_in_place(unsigned replacement, unsigned n) const {
    const unsigned prev = node[n].prev;
    node[replacement].prev = static_cast<uint16_t>(prev);
    if (prev & kRootSlot) {
      root_child[root_slot(node[n].parent, prev & 0xFF)] = static_cast<uint16_t>(replacement);
      node[replacement].next = 0;
      return;
    }
    const unsigned next = node[n].next;
    node[replacement].next = static_cast<uint16_t>(next);
    node[prev].next = static_cast<uint16_t>(replacement);
    node[next].prev = static_cast<uint16_t>(replacement);
  }
};

inline Tables tables_of(MatchTree& t) {
  return Tables{t.nodes, t.shape, t.root_child, t.text, t.dictionary_size, t.cur_pos};
}

// What a step of the search tells about the tree's last_pos values.  The
// program's own search keeps no such account (NoShadow: every hook below
// compiles to nothing); a search started partway into a file keeps one to
// prove which answers equal those of a search from the file's start (see
// shadow_tree.h).
struct NoShadow {
  static constexpr bool enabled = false;
};

// The one child left under branch node r, found by looking at every byte.
// Out of line: rarely needed.
[[gnu::noinline]] inline unsigned remaining_child(const Tables& t, unsigned r) {
  for (unsigned v = 0; v < 256; ++v) {
    const unsigned c = t.chained_child(r, v);
    if (c != 0) return c;
  }
  return 0;  // not reached: r has a child
}

// Takes leaf x (the oldest string) out of the tree; a branch node left with
// one child goes away, its last_pos carried to its ancestors.  Always
// inlined, like insert_string: called once per position, a call with the
// tables passed through memory costs more than much of the work itself.
template <class Shadow>
[[gnu::always_inline]] inline void remove_leaf(const Tables& t, unsigned x, uint16_t& free_head, Shadow& shadow) {
  TreeNode* const node = t.node;
  if (node[x].parent == 0) return;
  t.unlink(x);
  const unsigned r = node[x].parent;
  node[x].parent = 0;
  // A leaf out of the tree keeps a next only when a newer identical string
  // replaced it; a removed one ends the search for a replacement here.
  node[x].next = 0;
  // Eight-bit count: a node with 256 children holds 0 and reads 255 after
  // this decrement, so the test below stays exact.
  const unsigned fanout = static_cast<uint8_t>(t.shape[r].fanout - 1);
  t.shape[r].fanout = static_cast<uint8_t>(fanout);
  if (t.is_root(r) || fanout >= 2) return;

  // r keeps one child and goes away.  Its recent position is carried to the
  // ancestors that still wait for one, and to the first that does not.
  const unsigned last = node[r].last_pos & ~kPendingFlag;
  if constexpr (Shadow::enabled) {
    shadow.carry_up(t, r);
  } else {
    unsigned s = t.unwrap(last);
    unsigned q = node[r].parent;
    while (node[q].last_pos & kPendingFlag) {
      const unsigned u = t.unwrap(node[q].last_pos & ~kPendingFlag);
      if (u > s) s = u;
      node[q].last_pos = static_cast<uint16_t>(t.wrap(s));
      q = node[q].parent;
    }
    if (!t.is_root(q)) {
      const unsigned u = t.unwrap(node[q].last_pos);
      if (u > s) s = u;
      node[q].last_pos = static_cast<uint16_t>(t.wrap(s) | kPendingFlag);
    }
  }

  // The remaining child lies on the path from leaf `last` (or from the leaf
  // that replaced it) up to r.
  unsigned c = last;
  while (c != 0 && node[c].parent == 0) c = node[c].next;
  while (c != 0 && node[c].parent != r) {
    c = node[c].parent;
    if (t.is_root(c)) c = 0;
  }
  // When last_pos names the very string just removed, the path ends
  // nowhere; r's one child then is found in one of its 256 buckets.
  if (c == 0) c = remaining_child(t, r);

  t.unlink(c);
  t.put_in_place(c, r);
  node[c].parent = node[r].parent;
  node[r].parent = 0;
  node[r].next = free_head;
  free_head = static_cast<uint16_t>(r);
}

// Length of the common run of a and b from `from` up to `limit`.  Both may
// be read up to 7 bytes past `limit`: the text buffer lies at the start of a
// larger work area, and the bytes read there only decide a length that is
// cut to `limit`.
inline unsigned common_length(const uint8_t* a, const uint8_t* b, unsigned from, unsigned limit) {
  unsigned n = from;
  if constexpr (std::endian::native == std::endian::little) {
    // The first differing byte is the lowest set byte of the xor.
    while (n < limit) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a + n, 8);
      std::memcpy(&y, b + n, 8);
      if (x != y) {
        n += static_cast<unsigned>(std::countr_zero(x ^ y)) >> 3;
        return n < limit ? n : limit;
      }
      n += 8;
    }
    return limit;
  } else {
    while (n < limit && a[n] == b[n]) ++n;
    return n;
  }
}

struct Found {
  unsigned len;
  unsigned pos;
};

// Inserts the string at t.p; `len` and `pos` come in as the previous
// position's (cut) match and go out as this one's.
template <class Shadow>
[[gnu::always_inline]] inline Found insert_string(const Tables& t, unsigned m, Found previous, uint16_t& free_head,
                                                  Shadow& shadow) {
  TreeNode* const node = t.node;
  NodeShape* const shape = t.shape;
  const unsigned p = t.p;
  const unsigned d = t.d;
  const uint8_t* const here = t.text + p;
  unsigned r;
  unsigned q;
  unsigned len;
  if (previous.len >= 4) {
    // The string at p shares at least len - 1 bytes with the one at
    // pos + 1: start below the deepest node of that path that is shallower
    // than this.
    const unsigned k = previous.len - 1;
    r = t.wrap(previous.pos + 1);
    while (node[r].parent == 0) r = node[r].next;
    q = node[r].parent;
    while (shape[q].depth >= k) {
      r = q;
      q = node[q].parent;
    }
    if constexpr (Shadow::enabled) {
      shadow.bring_up(t, q);
    } else {
      unsigned a = q;
      while (node[a].last_pos & kPendingFlag) {
        node[a].last_pos = static_cast<uint16_t>(p);
        a = node[a].parent;
      }
      if (!t.is_root(a)) node[a].last_pos = static_cast<uint16_t>(p | kPendingFlag);
    }
    len = k;
  } else {
    q = d + here[0];
    r = t.root_child[t.root_slot(q, here[1])];
    if (r == 0) {
      t.attach_to_root(p, q, here[1]);
      return Found{1, previous.pos};
    }
    len = 2;
  }

  // The walk down from r (child of q), ended by a split, an attach or a
  // replacement.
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
      len = common_length(here, t.text + pos, len, limit);
      if (len < limit) {
        // r's edge and the string at p part after len bytes: a new branch
        // node takes r's place with both below it.
        const unsigned n = free_head;
        free_head = node[n].next;
        node[n].last_pos = static_cast<uint16_t>(p);
        if constexpr (Shadow::enabled) {
          shadow.answer_from(t, r);
          shadow.set_by_walk(n);
        }
        node[n].parent = static_cast<uint16_t>(q);
        shape[n].depth = static_cast<uint8_t>(len);
        shape[n].fanout = 2;
        t.put_in_place(n, r);
        t.link_at_head(r, n, t.text[pos + len]);
        t.link_at_head(p, n, here[len]);
        return Found{len, pos};
      }
    }
    if (len == m) {
      // r is a leaf with the same M bytes: keep only the newer string, and
      // let the old leaf lead to it.
      if constexpr (Shadow::enabled) shadow.answer_from(t, r);
      t.put_in_place(p, r);
      node[p].parent = static_cast<uint16_t>(q);
      node[r].parent = 0;
      node[r].next = static_cast<uint16_t>(p);
      return Found{len, pos};
    }
    node[r].last_pos = static_cast<uint16_t>(p);
    q = r;
    r = t.chained_child(q, here[len]);
    // The answer's proof is read from the node that gave its position,
    // before the walk sets that node's bits: only the last node of the
    // walk gives the answer, so only there is it read.
    if (r == 0) {
      if constexpr (Shadow::enabled) {
        shadow.answer_from(t, q);
        shadow.set_by_walk(q);
      }
      t.attach(p, q, here[len]);
      return Found{len, pos};
    }
    if constexpr (Shadow::enabled) shadow.set_by_walk(q);
    ++len;
  }
}

}  // namespace qz::codec::tree_steps

namespace qz::codec {

// Removes the oldest string and inserts the one at t.p, on tables `t` of
// `tree` that the caller holds.
template <class Shadow>
[[gnu::always_inline]] inline void step_on_tables(MatchTree& tree, const tree_steps::Tables& t, Shadow& shadow) {
  using namespace tree_steps;
  uint16_t free = tree.free_head;
  remove_leaf(t, t.p, free, shadow);
  const Found found = insert_string(t, tree.max_match, Found{tree.match_len, tree.match_pos}, free, shadow);
  tree.free_head = free;
  tree.match_len = found.len;
  tree.match_pos = found.pos;
}

// Removes the oldest string and inserts the one at cur_pos (MatchTree::step).
template <class Shadow>
inline void step_tree(MatchTree& tree, Shadow& shadow) {
  step_on_tables(tree, tree_steps::tables_of(tree), shadow);
}

inline void step_tree(MatchTree& tree) {
  tree_steps::NoShadow none;
  step_tree(tree, none);
}

}  // namespace qz::codec

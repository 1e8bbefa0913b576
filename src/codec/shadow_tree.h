// Shadow bits: what a search started partway into a file knows of the tree
// that a search from the file's start would hold at the same position.
//
// A fresh tree stepped over the D positions before p holds the same strings
// as the tree from the start, so it has the same shape: the same branch
// nodes (under other numbers), the same children, the same depths, and so
// every match length is the same.  What may differ is last_pos and its
// pending flag, which depend on history older than the window.  Each branch
// node carries two bits:
//   kValueKnown  its last_pos (without the flag) equals the full search's;
//   kFlagKnown   its pending flag equals the full search's.
// Roots have neither bit: their last_pos is never read and their flag is
// never set, which every rule below takes as a flag known to be clear.
//
// The rules, applied only once the search has stepped far enough for the
// shapes to agree (before that it takes the plain steps, which do to the
// tree what these do, and every bit stays clear):
// - a node made by a split, or passed by a walk that sets it to p: both
//   bits set;
// - the fast start's upward chain sets nodes to p while their flag is set.
//   As long as every flag met is known, the full search takes the same
//   chain and each node becomes known.  At the first unknown flag the full
//   search may have stopped or gone on: that node's value is p either way
//   (its flag is not known), and every node above it up to and including
//   the first whose flag is known and clear may or may not have been
//   touched, so all of them lose both bits;
// - the value a removal carries upward is known only while every value it
//   was taken from is known; an unknown flag on its chain makes the rest of
//   the chain unknown in the same way.
// An answer is proven when its position comes from a leaf, or from a branch
// node whose value is known.
#pragma once

#include <cstdint>

#include "codec/match_tree_steps.h"

namespace qz::codec {

inline constexpr uint8_t kValueKnown = 1;
inline constexpr uint8_t kFlagKnown = 2;

struct ShadowBits {
  static constexpr bool enabled = true;

  uint8_t* known = nullptr;  // one byte per branch node number (D entries)
  bool proven = false;       // of the answer the last insert gave

  bool value_known(unsigned n) const { return (known[n] & kValueKnown) != 0; }
  bool flag_known(unsigned n) const { return (known[n] & kFlagKnown) != 0; }

  void set_by_walk(unsigned n) { known[n] = kValueKnown | kFlagKnown; }

  void answer_from(const tree_steps::Tables& t, unsigned r) { proven = r >= t.d || value_known(r); }

  // From branch node b upward: every node loses both bits, up to and
  // including the first whose flag is known and clear.
  void blur_from(const tree_steps::Tables& t, unsigned b) {
    for (; !t.is_root(b); b = t.node[b].parent) {
      const bool stops = flag_known(b) && (t.node[b].last_pos & kPendingFlag) == 0;
      known[b] = 0;
      if (stops) return;
    }
  }

  // A node of an upward chain that the worker's search passes with its flag
  // set, given `value` (kValueKnown when what it now holds is known, else
  // 0).  While every flag met was known (`certain` is all ones) the full
  // search passes it too: it keeps its flag bit and takes `value`.  The
  // first unknown flag clears `certain`: from there on the full search may
  // have stopped below, and every node loses both bits.
  void chain_node(unsigned n, unsigned value, unsigned& certain) {
    const unsigned was = known[n];
    known[n] = static_cast<uint8_t>(((was & kFlagKnown) | value) & certain);
    certain &= 0u - ((was & kFlagKnown) >> 1);
  }
  // The node where the worker's chain stops (its flag clear, now set).  If
  // its flag was not known the full search may have gone on above it.
  void chain_end(const tree_steps::Tables& t, unsigned n, unsigned value, unsigned certain) {
    const unsigned was = known[n];
    known[n] = static_cast<uint8_t>(((was & kFlagKnown) | value) & certain);
    if ((was & kFlagKnown) == 0) blur_from(t, t.node[n].parent);
  }

  // The fast start's lazy update from q upward, to position t.p.
  void bring_up(const tree_steps::Tables& t, unsigned a) {
    TreeNode* const node = t.node;
    const unsigned p = t.p;
    unsigned certain = ~0u;  // every flag met so far was known
    while (node[a].last_pos & kPendingFlag) {
      node[a].last_pos = static_cast<uint16_t>(p);
      chain_node(a, kValueKnown, certain);
      a = node[a].parent;
    }
    if (t.is_root(a)) return;
    node[a].last_pos = static_cast<uint16_t>(p | kPendingFlag);
    chain_end(t, a, kValueKnown, certain);
  }

  // The removal of branch node r: its recent position carried upward.
  void carry_up(const tree_steps::Tables& t, unsigned r) {
    TreeNode* const node = t.node;
    unsigned s = t.unwrap(node[r].last_pos & ~kPendingFlag);
    unsigned value = known[r] & kValueKnown;
    unsigned certain = ~0u;
    unsigned q = node[r].parent;
    while (node[q].last_pos & kPendingFlag) {
      const unsigned u = t.unwrap(node[q].last_pos & ~kPendingFlag);
      if (u > s) s = u;
      value &= known[q];
      node[q].last_pos = static_cast<uint16_t>(t.wrap(s));
      chain_node(q, value, certain);
      q = node[q].parent;
    }
    if (t.is_root(q)) return;
    const unsigned u = t.unwrap(node[q].last_pos);
    if (u > s) s = u;
    value &= known[q];
    node[q].last_pos = static_cast<uint16_t>(t.wrap(s) | kPendingFlag);
    chain_end(t, q, value, certain);
  }
};

}  // namespace qz::codec

#include "codec/match_tree.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace qz::codec {

MatchTree::~MatchTree() { std::free(block); }

void MatchTree::lay_out(uint8_t* memory, unsigned d) {
  dictionary_size = d;
  // The 16-bit tables first, so that every one of them stays aligned.
  auto* words = reinterpret_cast<uint16_t*>(memory);
  chain_next = words;
  words += 2 * d + kBucketCount;
  chain_prev = words;
  words += 2 * d;
  parent_node = words;
  words += 2 * d;
  last_pos = words;
  words += d + 256;
  depth = reinterpret_cast<uint8_t*>(words);
  fanout = depth + d + 256;
}

void MatchTree::reset() {
  const unsigned d = dictionary_size;
  for (unsigned v = 0; v < 256; ++v) {
    depth[d + v] = 1;
    fanout[d + v] = 0;
    last_pos[d + v] = 0;
  }
  std::memset(parent_node + d, 0, d * sizeof(uint16_t));
  std::memset(chain_next + 2 * d, 0, kBucketCount * sizeof(uint16_t));
  for (unsigned k = 0; k < d; ++k) chain_next[k] = static_cast<uint16_t>(k + 1);
  free_head = 1;
}

// The child of `parent` whose edge begins with `byte`, or 0.  Node 0 acts as
// the sentinel that ends every chain.
inline unsigned MatchTree::child(unsigned parent, unsigned byte) {
  parent_node[0] = static_cast<uint16_t>(parent);
  unsigned r = chain_next[bucket_head(parent, byte)];
  while (parent_node[r] != parent) r = chain_next[r];
  return r;
}

// Puts `node` first in the chain of (parent, byte) without counting it.
inline void MatchTree::link_at_head(unsigned node, unsigned parent, unsigned byte) {
  const unsigned head = bucket_head(parent, byte);
  const unsigned first = chain_next[head];
  chain_prev[node] = static_cast<uint16_t>(head);
  chain_next[node] = static_cast<uint16_t>(first);
  chain_prev[first] = static_cast<uint16_t>(node);  // first == 0: scratch entry
  chain_next[head] = static_cast<uint16_t>(node);
  parent_node[node] = static_cast<uint16_t>(parent);
}

inline void MatchTree::attach(unsigned node, unsigned parent, unsigned byte) {
  link_at_head(node, parent, byte);
  ++fanout[parent];
}

inline void MatchTree::unlink(unsigned node) {
  const unsigned prev = chain_prev[node];
  const unsigned next = chain_next[node];
  chain_next[prev] = static_cast<uint16_t>(next);
  chain_prev[next] = static_cast<uint16_t>(prev);
}

// `replacement` takes over the chain links of `node`.
inline void MatchTree::put_in_place(unsigned replacement, unsigned node) {
  const unsigned prev = chain_prev[node];
  const unsigned next = chain_next[node];
  chain_prev[replacement] = static_cast<uint16_t>(prev);
  chain_next[replacement] = static_cast<uint16_t>(next);
  chain_next[prev] = static_cast<uint16_t>(replacement);
  chain_prev[next] = static_cast<uint16_t>(replacement);
}

void MatchTree::remove(unsigned x) {
  if (parent_node[x] == 0) return;
  unlink(x);
  const unsigned r = parent_node[x];
  parent_node[x] = 0;
  // Eight-bit count: a node with 256 children holds 0 and reads 255 after
  // this decrement, so the test below stays exact.
  --fanout[r];
  if (is_root(r) || fanout[r] >= 2) return;

  // r keeps one child and goes away.  Its recent position is carried to the
  // ancestors that still wait for one, and to the first that does not.
  const unsigned t = last_pos[r] & ~kPendingFlag;
  unsigned s = unwrap(t);
  unsigned q = parent_node[r];
  while (last_pos[q] & kPendingFlag) {
    const unsigned u = unwrap(last_pos[q] & ~kPendingFlag);
    if (u > s) s = u;
    last_pos[q] = static_cast<uint16_t>(wrap(s));
    q = parent_node[q];
  }
  if (!is_root(q)) {
    const unsigned u = unwrap(last_pos[q]);
    if (u > s) s = u;
    last_pos[q] = static_cast<uint16_t>(wrap(s) | kPendingFlag);
  }

  // The remaining child lies on the path from leaf t (or from the leaf that
  // replaced it) up to r.
  unsigned c = t;
  while (parent_node[c] == 0) c = chain_next[c];
  while (parent_node[c] != r) c = parent_node[c];

  unlink(c);
  put_in_place(c, r);
  parent_node[c] = parent_node[r];
  parent_node[r] = 0;
  chain_next[r] = free_head;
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
    while (parent_node[r] == 0) r = chain_next[r];
    q = parent_node[r];
    while (depth[q] >= k) {
      r = q;
      q = parent_node[q];
    }
    unsigned t = q;
    while (last_pos[t] & kPendingFlag) {
      last_pos[t] = static_cast<uint16_t>(p);
      t = parent_node[t];
    }
    if (!is_root(t)) last_pos[t] = static_cast<uint16_t>(p | kPendingFlag);
    match_len = k;
  } else {
    q = dictionary_size + text[p];
    match_len = 1;
    r = child(q, text[p + 1]);
    if (r == 0) {
      attach(p, q, text[p + 1]);
      return;
    }
    match_len = 2;
  }
  walk(r, q);
}

// Descends from r (child of q) comparing the string at cur_pos; ends by
// attaching, splitting or replacing.
void MatchTree::walk(unsigned r, unsigned q) {
  const unsigned p = cur_pos;
  const uint8_t* here = text + p;
  for (;;) {
    unsigned limit;
    if (r >= dictionary_size) {
      limit = max_match;
      match_pos = unwrap(r);
    } else {
      limit = depth[r];
      match_pos = unwrap(last_pos[r] & ~kPendingFlag);
    }
    if (match_len < limit) {
      const unsigned n = common_length(here, text + match_pos, match_len, limit);
      match_len = n;
      if (n < limit) {
        split(r, q);
        return;
      }
    }
    if (match_len == max_match) {
      // r is a leaf with the same M bytes: keep only the newer string, and
      // let the old leaf lead to it.
      put_in_place(p, r);
      parent_node[p] = static_cast<uint16_t>(q);
      parent_node[r] = 0;
      chain_next[r] = static_cast<uint16_t>(p);
      return;
    }
    last_pos[r] = static_cast<uint16_t>(p);
    q = r;
    r = child(q, here[match_len]);
    if (r == 0) {
      attach(p, q, here[match_len]);
      return;
    }
    ++match_len;
  }
}

// r's edge and the string at cur_pos part after match_len bytes: a new
// branch node takes r's place with both below it.
void MatchTree::split(unsigned r, unsigned q) {
  const unsigned p = cur_pos;
  const unsigned n = free_head;
  free_head = chain_next[n];
  last_pos[n] = static_cast<uint16_t>(p);
  parent_node[n] = static_cast<uint16_t>(q);
  depth[n] = static_cast<uint8_t>(match_len);
  fanout[n] = 2;
  put_in_place(n, r);
  link_at_head(r, n, text[match_pos + match_len]);
  link_at_head(p, n, text[p + match_len]);
}

}  // namespace qz::codec

// The shadow bits of a search started partway in keep exactly their
// meaning through every change that makes them cheaper: beside the
// program's PartialSearch runs a reference copy of the shadowed step as it
// first stood (every rule applied at every store, the proof taken at each
// node of the walk), from the same start offsets over the same inputs, and
// at every position the answer (length, position), whether it is proven and
// the whole array of known bits must be the same; now and then, and at the
// end, the whole tree tables too.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adversarial_inputs.h"
#include "codec/engine.h"
#include "codec/match_tree_steps.h"
#include "codec/partial_search.h"
#include "encoder_test_support.h"
#include "platform/stream.h"
#include "shared/services.h"

namespace qz::codec::encoder_test {
namespace {

using tree_steps::Found;
using tree_steps::Tables;

// --- The reference: the shadowed step as it first stood --------------------

struct ReferenceShadow {
  // One byte for each node number below D, borrowed from the search that owns the array. One bit
  // says that the node's last position is known, the other that its pending flag is.
  uint8_t* known = nullptr;
  // While this is false every store writes 0, so that nothing counts as known before the search
  // has run long enough.
  bool tracking = false;
  bool proven = false;

  bool value_known(unsigned n) const { return (known[n] & kValueKnown) != 0; }
  bool flag_known(unsigned n) const { return (known[n] & kFlagKnown) != 0; }
  void set(unsigned n, bool value, bool flag) {
    known[n] = tracking ? static_cast<uint8_t>((value ? kValueKnown : 0) | (flag ? kFlagKnown : 0)) : 0;
  }
  void set_by_walk(unsigned n) { set(n, true, true); }
  // A leaf (r >= D) is itself a position and needs no known bit; an inner node's answer is its
  // last position, which counts only when that value is known.
  void answer_from(const Tables& t, unsigned r) { proven = tracking && (r >= t.d || value_known(r)); }

  // Forgets the nodes that an update may or may not have reached. A node whose flag is known to be
  // clear would have ended that update, so it is the last to be forgotten.
  void blur_from(const Tables& t, unsigned b) {
    for (; !t.is_root(b); b = t.node[b].parent) {
      // Read before the byte is cleared, since clearing wipes the very bit that is asked for.
      const bool stops = flag_known(b) && (t.node[b].last_pos & kPendingFlag) == 0;
      known[b] = 0;
      if (stops) return;
    }
  }
  // For a node whose set flag let the update pass. If that flag was not known, the update might
  // have ended here: the value is the same either way, but not the flag, and nothing above is
  // certain any more.
  void chain_node(unsigned n, bool value, bool was_known, bool& certain) {
    if (certain && was_known) {
      set(n, value, true);
    } else if (certain) {
      set(n, value, false);
      certain = false;
    } else {
      known[n] = 0;
    }
  }
  // For the node with a clear flag, where the update ends. If that flag was not known, the update
  // might have gone further, so the ancestors are blurred; a flag known to be clear shields them
  // even when the update itself was uncertain.
  void chain_end(const Tables& t, unsigned n, bool value, bool was_known, bool certain) {
    if (certain && was_known) {
      set(n, value, true);
    } else if (certain) {
      set(n, value, false);
      blur_from(t, t.node[n].parent);
    } else {
      known[n] = 0;
      if (!was_known) blur_from(t, t.node[n].parent);
    }
  }
  // Stores the current position in a and on upwards: each pending flag met is cleared and lets the
  // update pass, and the first clear one is set and stops it. A root stores nothing.
  void bring_up(const Tables& t, unsigned a) {
    TreeNode* const node = t.node;
    bool certain = true;
    while (node[a].last_pos & kPendingFlag) {
      // Taken before the store, because chain_node overwrites the byte it comes from.
      const bool was_known = flag_known(a);
      node[a].last_pos = static_cast<uint16_t>(t.p);
      chain_node(a, true, was_known, certain);
      a = node[a].parent;
    }
    if (t.is_root(a)) return;
    const bool was_known = flag_known(a);
    node[a].last_pos = static_cast<uint16_t>(t.p | kPendingFlag);
    chain_end(t, a, true, was_known, certain);
  }
  // Hands the last position of r, which is about to be dissolved, to its ancestors by the same
  // flag rule as bring_up. Each one reached keeps the larger of the unwrapped positions, so a
  // newer one further up is not lost.
  void carry_up(const Tables& t, unsigned r) {
    TreeNode* const node = t.node;
    unsigned s = t.unwrap(node[r].last_pos & ~kPendingFlag);
    bool value = value_known(r);
    bool certain = true;
    unsigned q = node[r].parent;
    while (node[q].last_pos & kPendingFlag) {
      const bool was_known = flag_known(q);
      const unsigned u = t.unwrap(node[q].last_pos & ~kPendingFlag);
      if (u > s) s = u;
      // The larger of two positions is known only if both are, so one unknown value spoils the
      // result for the rest of the way up.
      value = value && value_known(q);
      node[q].last_pos = static_cast<uint16_t>(t.wrap(s));
      chain_node(q, value, was_known, certain);
      q = node[q].parent;
    }
    if (t.is_root(q)) return;
    const bool was_known = flag_known(q);
    const unsigned u = t.unwrap(node[q].last_pos);
    if (u > s) s = u;
    value = value && value_known(q);
    node[q].last_pos = static_cast<uint16_t>(t.wrap(s) | kPendingFlag);
    chain_end(t, q, value, was_known, certain);
  }
};

// Takes the leaf x out of the tree. If its parent is then left with a single child, that child
// moves into the parent's place and the parent goes to the front of the free list.
void reference_remove(const Tables& t, unsigned x, uint16_t& free_head, ReferenceShadow& shadow) {
  TreeNode* const node = t.node;
  if (node[x].parent == 0) return;
  t.unlink(x);
  const unsigned r = node[x].parent;
  node[x].parent = 0;
  node[x].next = 0;
  // Counted in a byte: a stored 0 becomes 255 here and so passes as two or more children.
  const unsigned fanout = static_cast<uint8_t>(t.shape[r].fanout - 1);
  t.shape[r].fanout = static_cast<uint8_t>(fanout);
  if (t.is_root(r) || fanout >= 2) return;
  const unsigned last = node[r].last_pos & ~kPendingFlag;
  // Must come before r is taken out, as it reads r's position, its known bit and its parent.
  shadow.carry_up(t, r);
  // The last position is a quick way to the remaining child: follow replaced leaves to their
  // successors, then climb until the parent is r. Arriving at a root means that the hint led
  // elsewhere, and the children are looked up instead.
  unsigned c = last;
  while (c != 0 && node[c].parent == 0) c = node[c].next;
  while (c != 0 && node[c].parent != r) {
    c = node[c].parent;
    if (t.is_root(c)) c = 0;
  }
  if (c == 0) c = tree_steps::remaining_child(t, r);
  t.unlink(c);
  t.put_in_place(c, r);
  node[c].parent = node[r].parent;
  node[r].parent = 0;
  node[r].next = free_head;
  free_head = static_cast<uint16_t>(r);
}

// Adds the string at p and returns the longest match met on the way down. It expects p to have
// been removed already, and reads the previous position's answer to shorten the walk.
Found reference_insert(const Tables& t, unsigned m, Found previous, uint16_t& free_head, ReferenceShadow& shadow) {
  TreeNode* const node = t.node;
  NodeShape* const shape = t.shape;
  const unsigned p = t.p;
  const unsigned d = t.d;
  const uint8_t* const here = t.text + p;
  unsigned r;
  unsigned q;
  unsigned len;
  if (previous.len >= 4) {
    // The string at p is the previous one without its first byte, so all but one of the matched
    // bytes still match. After a match of 5 at 9000, the walk starts at the leaf for 9001 with 4
    // bytes already equal.
    const unsigned k = previous.len - 1;
    r = t.wrap(previous.pos + 1);
    while (node[r].parent == 0) r = node[r].next;
    q = node[r].parent;
    while (shape[q].depth >= k) {
      r = q;
      q = node[q].parent;
    }
    // The walk skips q and everything above it, though the new string passes through them too;
    // this gives them the new position.
    shadow.bring_up(t, q);
    len = k;
  } else {
    q = d + here[0];
    r = t.root_child[t.root_slot(q, here[1])];
    if (r == 0) {
      t.attach_to_root(p, q, here[1]);
      // Only the first byte is shared, so the length is 1 and the position is merely carried over.
      return Found{1, previous.pos};
    }
    len = 2;
  }
  unsigned pos;
  for (;;) {
    unsigned limit;
    if (r >= d) {
      limit = m;
      // Stored positions are cyclic, and one not below p belongs to the previous round. With D
      // 8192 and p 9000, a stored 9500 means text at 1308, a distance of 7692.
      pos = r < p ? r : r - d;
    } else {
      limit = shape[r].depth;
      const unsigned u = node[r].last_pos & ~kPendingFlag;
      pos = u < p ? u : u - d;
    }
    // Has to precede set_by_walk, which would make any node look known. The call for the last node
    // visited decides the answer.
    shadow.answer_from(t, r);
    if (len < limit) {
      len = tree_steps::common_length(here, t.text + pos, len, limit);
      if (len < limit) {
        // The strings part inside the edge to r: a new node of depth len takes r's place and gets
        // two children, r and p, each filed under its first differing byte.
        const unsigned n = free_head;
        free_head = node[n].next;
        node[n].last_pos = static_cast<uint16_t>(p);
        shadow.set_by_walk(n);
        node[n].parent = static_cast<uint16_t>(q);
        shape[n].depth = static_cast<uint8_t>(len);
        shape[n].fanout = 2;
        t.put_in_place(n, r);
        t.link_at_head(r, n, t.text[pos + len]);
        t.link_at_head(p, n, here[len]);
        return Found{len, pos};
      }
    }
    // Only a leaf can get here, as inner nodes are made with a depth below m. The newer position
    // replaces the older, whose next then leads to it for searches that still start from the old
    // one.
    if (len == m) {
      t.put_in_place(p, r);
      node[p].parent = static_cast<uint16_t>(q);
      node[r].parent = 0;
      node[r].next = static_cast<uint16_t>(p);
      return Found{len, pos};
    }
    // Overwrites value and flag together, whatever they were, which is why both become known.
    node[r].last_pos = static_cast<uint16_t>(p);
    shadow.set_by_walk(r);
    q = r;
    r = t.chained_child(q, here[len]);
    if (r == 0) {
      t.attach(p, q, here[len]);
      return Found{len, pos};
    }
    // The child was chosen by this byte, so it needs no comparing.
    ++len;
  }
}

// A search from `start` laid out as PartialSearch lays it out, reading the
// bytes from memory, stepped with the reference at every position.
class ReferenceSearch {
 public:
  ReferenceSearch(unsigned d, unsigned m) : text_(kWorkAreaSize), known_(d) {
    tree.block_size = match_tree_bytes(d);
    tree.block = static_cast<uint8_t*>(checked_alloc(tree.block_size));
    tree.lay_out(tree.block, d);
    tree.max_match = m;
    tree.text = text_.data();
    shadow.known = known_.data();
  }

  void begin(const Bytes& data, uint64_t first) {
    const unsigned d = tree.dictionary_size;
    const unsigned m = tree.max_match;
    data_ = &data;
    start_ = first;
    position = first;
    std::memset(known_.data(), 0, known_.size());
    shadow.tracking = false;
    shadow.proven = false;
    tree.needs_full_reset = true;
    tree.reset();
    // The place that a search begun at 0 would have reached by now, so that node numbers agree.
    // With D 8192, M 256 and first 8191 it is 8192 + 255 = 8447.
    tree.cur_pos = d + static_cast<unsigned>((m + first) % d);
    std::memset(tree.text + tree.cur_pos, ' ', 2 * d + m - tree.cur_pos);
    next_read_ = first;
    tree.bytes_ahead = static_cast<int32_t>(refill(tree.text + tree.cur_pos, 2 * d + m - tree.cur_pos));
    tree.match_len = 0;
    tree.match_pos = 0;
    // The start offset gets its own answer here, before any advance.
    step();
  }

  void advance() {
    --tree.bytes_ahead;
    ++position;
    if (++tree.cur_pos == 2 * tree.dictionary_size) {
      const unsigned d = tree.dictionary_size;
      // The last D bytes and the M bytes of lookahead move down by D. The tree needs no change,
      // since its positions are cyclic in D.
      std::memmove(tree.text, tree.text + d, d + tree.max_match);
      tree.cur_pos = d;
      tree.bytes_ahead += static_cast<int32_t>(refill(tree.text + d + tree.max_match, d));
    }
    // Set before the step, whose stores depend on it. From start 1 with D 8192 and M 256, it first
    // holds at position 8449.
    shadow.tracking = position - start_ >= tree.dictionary_size + tree.max_match;
    step();
  }

  MatchTree tree;
  ReferenceShadow shadow;
  uint64_t position = 0;

 private:
  void step() {
    const Tables t = tree_steps::tables_of(tree);
    uint16_t free = tree.free_head;
    // The leaf of D positions ago has the same number as the new one, so it must go first.
    reference_remove(t, t.p, free, shadow);
    const Found found = reference_insert(t, tree.max_match, Found{tree.match_len, tree.match_pos}, free, shadow);
    tree.free_head = free;
    tree.match_len = found.len;
    tree.match_pos = found.pos;
  }

  unsigned refill(uint8_t* at, unsigned count) {
    // Zero once the input is used up; the caller's buffer then keeps what it held.
    const uint64_t left = next_read_ < data_->size() ? data_->size() - next_read_ : 0;
    const unsigned n = left < count ? static_cast<unsigned>(left) : count;
    if (n != 0) std::memcpy(at, data_->data() + next_read_, n);
    next_read_ += n;
    return n;
  }

  std::vector<uint8_t> text_;
  std::vector<uint8_t> known_;
  const Bytes* data_ = nullptr;
  uint64_t start_ = 0;
  uint64_t next_read_ = 0;
};

// --- The comparison ----------------------------------------------------------

struct Tally {
  uint64_t positions = 0;
  uint64_t proven = 0;            // answers of 3 or more bytes, proven
  uint64_t unproven = 0;          // answers of 3 or more bytes, not proven
};

// Steps both searches from `start` to the input's end; the first position
// where they part fails the test, with what differed.
void expect_same_bits(unsigned d, unsigned m, const Bytes& data, uint64_t start, Tally& tally) {
  SCOPED_TRACE("D " + std::to_string(d) + ", M " + std::to_string(m) + ", from " + std::to_string(start));
  platform::Stream* input = platform::memory_stream(data.data(), data.size());
  PartialSearch search(d, m);
  ReferenceSearch reference(d, m);
  // The tables come uninitialised; what a reset leaves alone must start
  // the same for the tables to compare.
  uint8_t* const tables = search.tree.block;
  uint8_t* const reference_tables = reference.tree.block;
  const size_t table_bytes = match_tree_bytes(d);
  std::memset(tables, 0, table_bytes);
  std::memset(reference_tables, 0, table_bytes);
  search.begin(*input, data.size(), start);
  reference.begin(data, start);
  for (;;) {
    const uint64_t at = search.position;
    ASSERT_EQ(at, reference.position);
    ASSERT_EQ(search.tree.match_len, reference.tree.match_len) << "length at " << at;
    ASSERT_EQ(search.tree.match_pos, reference.tree.match_pos) << "position at " << at;
    ASSERT_EQ(search.proven(), reference.shadow.proven) << "proof at " << at;
    ASSERT_EQ(std::memcmp(search.shadow.known, reference.shadow.known, d), 0) << "known bits at " << at;
    if (at % 4096 == 0) {
      ASSERT_EQ(std::memcmp(tables, reference_tables, table_bytes), 0) << "tables at " << at;
    }
    ++tally.positions;
    if (search.tree.match_len >= 3) ++(search.proven() ? tally.proven : tally.unproven);
    // The current byte is the last one, so there is no further position to compare.
    if (search.tree.bytes_ahead <= 1) break;
    search.advance();
    reference.advance();
  }
  EXPECT_EQ(std::memcmp(tables, reference_tables, table_bytes), 0) << "tables at the end";
  EXPECT_FALSE(search.read_failed);
  platform::close_stream(input);
}

// Aligned and unaligned starts, near the dictionary's size and its
// multiples; tracking switches on D + M positions after each.  Both kinds
// of answers must come, over enough positions to mean something.
void expect_same_bits_everywhere(unsigned d, unsigned m, const std::vector<uint64_t>& starts, uint64_t positions) {
  Tally tally;
  for (const Input& input : adversarial_inputs()) {
    SCOPED_TRACE(input.name);
    for (uint64_t start : starts) {
      // Leaves at least 1000 positions after tracking switches on: a start of 20011 with D 8192
      // and M 256 needs 29459 bytes.
      if (start + d + m + 1000 > input.data.size()) continue;
      expect_same_bits(d, m, input.data, start, tally);
      // A fatal failure returns only from the function it happens in, so the loops have to be left
      // here.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  // Without these floors the test would pass even if inputs were skipped or no answer was ever
  // proven.
  EXPECT_GT(tally.positions, positions);
  EXPECT_GT(tally.proven, positions / 4);
  EXPECT_GT(tally.unproven, 1000u);
  std::printf("shadow bits: %llu positions, %llu proven and %llu unproven answers of 3 bytes or more\n",
              static_cast<unsigned long long>(tally.positions), static_cast<unsigned long long>(tally.proven),
              static_cast<unsigned long long>(tally.unproven));
}

TEST(ShadowBits, EveryAnswerProofAndBitAsTheReferenceGivesThem) {
  expect_same_bits_everywhere(8192, 256, {1, 3, 255, 4096, 8191, 8192, 8193, 16384, 20011}, 15000000);
}

TEST(ShadowBits, TheSmallDictionaryGivesEveryBitAsTheReference) {
  // The starts are all one past a multiple of 4096, so each search begins at the same place in the
  // window, 4353.
  expect_same_bits_everywhere(4096, 256, {1, 4097, 12289}, 4000000);
}

TEST(ShadowBits, TheShortLongestMatchGivesEveryBitAsTheReference) {
  expect_same_bits_everywhere(8192, 60, {2, 8192, 10007}, 4000000);
}

}  // namespace
}  // namespace qz::codec::encoder_test

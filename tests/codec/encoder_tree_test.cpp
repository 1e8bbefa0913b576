// The match tree's structure checked against its own definition while the
// text slides by: every node in the tree is found again by the child look-up
// of its parent and its edge's first byte (whether the parent keeps its
// children in bucket chains or in root slots), the fanouts count the
// children, and every match the tree reports is real.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codec/engine.h"
#include "codec/match_tree.h"

namespace qz::codec {
namespace {

using Bytes = std::vector<uint8_t>;

// Text, source-like lines, long runs, random bytes and repeats longer than
// the longest match, so that splits, removals of branch nodes and
// replacements of identical leaves all happen, also directly under roots.
Bytes mixed_input(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out;
  const std::string words[] = {"the ", "match ", "tree ", "of ", "a ", "slide ", "\n", "if (x) {", "}\n"};
  while (out.size() < size) {
    switch (rng() % 5) {
      case 0:
        for (int i = 0; i < 40; ++i) {
          const std::string& w = words[rng() % 9];
          out.insert(out.end(), w.begin(), w.end());
        }
        break;
      case 1:
        out.insert(out.end(), 200 + rng() % 400, static_cast<uint8_t>(rng()));
        break;
      case 2:
        for (int i = 0; i < 300; ++i) out.push_back(static_cast<uint8_t>(rng()));
        break;
      default:
        if (out.size() > 1000) {
          const size_t from = out.size() - 1 - rng() % 900;
          const size_t length = 3 + rng() % 700;
          for (size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
        }
        break;
    }
  }
  out.resize(size);
  return out;
}

class TreeChecker {
 public:
  explicit TreeChecker(MatchTree& tree) : t_(tree) {}

  // Position of the strings below node n (a leaf or a branch node); leaf
  // number cur_pos is the string just inserted there.
  unsigned position_below(unsigned n) const {
    const unsigned leaf = n >= t_.dictionary_size ? n : t_.nodes[n].last_pos & ~kPendingFlag;
    return leaf <= t_.cur_pos ? leaf : leaf - t_.dictionary_size;
  }
  unsigned depth(unsigned n) const { return t_.shape[n].depth; }

  void check(const std::string& where) const {
    const unsigned d = t_.dictionary_size;
    std::map<unsigned, unsigned> children;
    for (unsigned n = 1; n < 2 * d; ++n) {
      const unsigned q = t_.nodes[n].parent;
      if (q == 0) continue;
      ASSERT_TRUE(q < d || (q >= d && q < d + 256)) << where << ": node " << n << " has parent " << q;
      const unsigned byte = t_.text[position_below(n) + depth(q)];
      ASSERT_EQ(t_.child(q, byte), n) << where << ": node " << n << " under " << q << " for byte " << byte;
      ++children[q];
    }
    for (const auto& [q, count] : children) {
      ASSERT_EQ(t_.shape[q].fanout, count % 256) << where << ": fanout of " << q;
    }
    // No slot of a root names a node that left it.
    for (unsigned slot = 0; slot < kRootSlotCount; ++slot) {
      const unsigned n = t_.root_child[slot];
      if (n != 0) {
        ASSERT_EQ(t_.nodes[n].parent, d + (slot >> 8)) << where << ": stale root slot " << slot;
      }
    }
  }

 private:
  MatchTree& t_;
};

struct Config {
  unsigned dictionary_size;
  unsigned max_match;
};

TEST(MatchTreeStructure, LookUpsAndFanoutsStayConsistentAcrossSlides) {
  for (const Config c : {Config{4096, 60}, Config{4096, 256}, Config{8192, 256}}) {
    const unsigned d = c.dictionary_size;
    const unsigned m = c.max_match;
    SCOPED_TRACE("D " + std::to_string(d) + ", M " + std::to_string(m));
    std::vector<uint8_t> memory(match_tree_bytes(d));
    std::vector<uint8_t> text(kWorkAreaSize, ' ');
    const Bytes input = mixed_input(5 * d + 123, d + m);
    MatchTree tree;
    tree.lay_out(memory.data(), d);
    tree.max_match = m;
    tree.text = text.data();
    tree.reset();
    TreeChecker checker(tree);

    // The parse's advance, without its literal-or-match decision.
    size_t read = std::min<size_t>(d, input.size());
    std::memcpy(&text[d + m], input.data(), read);
    tree.cur_pos = d + m;
    tree.bytes_ahead = static_cast<int32_t>(read);
    tree.match_len = 0;
    tree.insert();
    size_t done = 0;
    while (tree.bytes_ahead > 1) {
      --tree.bytes_ahead;
      ++done;
      if (++tree.cur_pos == 2 * d) {
        std::memmove(&text[0], &text[d], d + m);
        tree.cur_pos = d;
        const size_t more = std::min<size_t>(d, input.size() - read);
        std::memcpy(&text[d + m], input.data() + read, more);
        read += more;
        tree.bytes_ahead += static_cast<int32_t>(more);
      }
      tree.step();
      if (static_cast<int32_t>(tree.match_len) > tree.bytes_ahead) tree.match_len = tree.bytes_ahead;

      if (tree.match_len >= 3) {
        const unsigned p = tree.cur_pos;
        const unsigned s = tree.match_pos;
        ASSERT_LT(s, p);
        ASSERT_LE(p - s, d);
        ASSERT_EQ(std::memcmp(&text[p], &text[s], tree.match_len), 0) << "at input byte " << done;
        ASSERT_EQ(input[done], text[p]);
      }
      if (done % 211 == 0) {
        checker.check("at input byte " + std::to_string(done));
        if (testing::Test::HasFatalFailure()) return;
      }
    }
    checker.check("at the end");
  }
}

}  // namespace
}  // namespace qz::codec

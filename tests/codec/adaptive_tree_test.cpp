// The adaptive trees on their own: the starting layout (which fixes the
// codes), the weight order and block structure after long runs of updates
// with rebuilds, and the growing position tree.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "codec/adaptive.h"

namespace qz::codec {
namespace {

std::string code_text(const AdaptiveHuffman& a, int leaf) {
  int length = 0;
  uint32_t code = a.code_of(leaf, &length);
  std::string s;
  for (int k = length - 1; k >= 0; --k) s += ((code >> k) & 1) ? '1' : '0';
  return s;
}

// Checks one tree in slots [start, end): links both ways, weights as sums,
// weights not increasing along the slots, blocks as maximal runs led by
// their lowest slot.  Block numbers go into `in_use` (one run each).
::testing::AssertionResult tree_is_sound(const AdaptiveHuffman& a, int start, int end,
                                         std::map<int, int>& in_use) {
  const bool position_tree = start == kPositionRoot;
  int reached = 0;
  std::vector<int> todo{start};
  while (!todo.empty()) {
    int i = todo.back();
    todo.pop_back();
    ++reached;
    if (reached > end - start) return ::testing::AssertionFailure() << "cycle below slot " << start;
    int c = a.child[i];
    if (c < 0) {
      if (a.leaf_slot[~c] != i) return ::testing::AssertionFailure() << "leaf slot of " << ~c << " is not " << i;
      continue;
    }
    if (c <= start || c >= end || (c & 1) != 0)
      return ::testing::AssertionFailure() << "slot " << i << " has child " << c;
    if (a.parent[c] != i || a.parent[c - 1] != i)
      return ::testing::AssertionFailure() << "children of " << i << " point elsewhere";
    if (!(position_tree && i == start) && a.frequency[i] != a.frequency[c] + a.frequency[c - 1])
      return ::testing::AssertionFailure() << "weight of " << i << " is not the sum of its children";
    todo.push_back(c);
    todo.push_back(c - 1);
  }
  if (reached != end - start) return ::testing::AssertionFailure() << "only " << reached << " slots reached";
  // The position tree's root is held at the top weight and its block is
  // never consulted, so its order starts below it.
  int first = position_tree ? start + 1 : start;
  for (int i = first; i < end; ++i) {
    if (i > first && a.frequency[i] > a.frequency[i - 1])
      return ::testing::AssertionFailure() << "weight rises at slot " << i;
    bool continues = i > first && a.frequency[i] == a.frequency[i - 1];
    if (continues != (i > first && a.block[i] == a.block[i - 1]))
      return ::testing::AssertionFailure() << "block boundary wrong at slot " << i;
    if (!continues) {
      if (a.leader[a.block[i]] != i) return ::testing::AssertionFailure() << "block at " << i << " has another leader";
      if (!in_use.emplace(a.block[i], i).second)
        return ::testing::AssertionFailure() << "block number " << a.block[i] << " used twice";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult trees_are_sound(const AdaptiveHuffman& a, bool with_positions) {
  std::map<int, int> in_use;
  auto r = tree_is_sound(a, 0, 2 * a.symbol_count - 1, in_use);
  if (!r) return r;
  if (with_positions) {
    r = tree_is_sound(a, kPositionRoot, a.newest_position_leaf + 1, in_use);
    if (!r) return r;
  }
  // No number in use may also wait in the pool.
  for (int k = a.pool_cursor; k < kBlockCount; ++k) {
    if (in_use.count(a.pool[k])) return ::testing::AssertionFailure() << "block " << a.pool[k] << " in use and free";
  }
  return ::testing::AssertionSuccess();
}

TEST(AdaptiveTree, StartingLayoutFixesTheFirstCodes) {
  auto a = std::make_unique<AdaptiveHuffman>();
  a->start_symbol_tree(314, 60);
  EXPECT_EQ(a->escape, 512);  // "-qz1-" has none
  EXPECT_TRUE(trees_are_sound(*a, false));
  // Symbol i sits in slot 626 - i; the start forms a heap (children of j at
  // 2j + 1 and 2j + 2), so the symbols in slots 511..626 get 9 bits.
  EXPECT_EQ(code_text(*a, 'A'), "111001101");
  EXPECT_EQ(code_text(*a, 0), "110001100");
  EXPECT_EQ(code_text(*a, 313), "11000101");
  EXPECT_EQ(code_text(*a, 300), "10111000");

  a->start_symbol_tree(286, 256);
  EXPECT_EQ(a->escape, 285);
  EXPECT_TRUE(trees_are_sound(*a, false));
}

TEST(AdaptiveTree, RebuildHalvesWeightsRoundingUp) {
  auto a = std::make_unique<AdaptiveHuffman>();
  a->start_symbol_tree(314, 60);
  // 314 leaves of weight 1, then 'A' until the root holds 32768.
  for (int k = 0; k < 32768 - 314; ++k) a->update_symbol('A');
  ASSERT_EQ(a->frequency[0], 32768);
  EXPECT_EQ(a->frequency[a->leaf_slot['A']], 32455);
  EXPECT_TRUE(trees_are_sound(*a, false));
  EXPECT_EQ(code_text(*a, 'A'), "1");  // the heaviest leaf sits in the odd slot 1

  a->update_symbol('B');  // rebuilds first
  EXPECT_EQ(a->frequency[a->leaf_slot['A']], 16228);  // (32455 + 1) / 2
  EXPECT_EQ(a->frequency[a->leaf_slot['B']], 2);      // (1 + 1) / 2, then counted
  EXPECT_EQ(a->frequency[a->leaf_slot['C']], 1);
  EXPECT_EQ(a->frequency[0], 16228 + 313 + 1);
  EXPECT_TRUE(trees_are_sound(*a, false));
}

TEST(AdaptiveTree, StaysOrderedThroughLongSkewedRuns) {
  for (int n : {314, 286}) {
    auto a = std::make_unique<AdaptiveHuffman>();
    a->start_symbol_tree(n, n == 314 ? 60 : 256);
    std::mt19937 gen(n);
    std::geometric_distribution<int> skewed(0.05);
    for (int k = 1; k <= 100000; ++k) {  // three rebuilds
      int s = k % 7 == 0 ? static_cast<int>(gen() % n) : skewed(gen) % n;
      a->update_symbol(s);
      if (k % 4999 == 0 || k > 99990) {
        ASSERT_TRUE(trees_are_sound(*a, false)) << "n " << n << " after " << k;
      }
    }
    // Every leaf still has a code, and the codes form a complete prefix code.
    double kraft = 0;
    for (int s = 0; s < n; ++s) {
      int length = 0;
      a->code_of(s, &length);
      ASSERT_GT(length, 0);
      ASSERT_LE(length, 32);
      kraft += 1.0 / static_cast<double>(1ull << length);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);
  }
}

TEST(AdaptiveTree, PositionTreeGrowsEvery64BytesAndStopsAt8192) {
  auto a = std::make_unique<AdaptiveHuffman>();
  a->start_symbol_tree(286, 256);
  a->start_position_tree(13);
  EXPECT_EQ(code_text(*a, kSymbolBound), "");  // one leaf: no bits
  a->grow_position_tree_to(64);                 // not beyond the point yet
  EXPECT_EQ(a->newest_position_leaf, kPositionRoot);
  a->grow_position_tree_to(65);
  EXPECT_EQ(a->newest_position_leaf, kPositionRoot + 2);
  EXPECT_EQ(a->frequency[kPositionRoot], kPositionRootWeight);
  EXPECT_EQ(a->next_growth, 128u);
  EXPECT_TRUE(trees_are_sound(*a, true));
  EXPECT_EQ(code_text(*a, kSymbolBound).size(), 1u);

  std::mt19937 gen(7);
  uint32_t count = 65;
  int updates = 0;
  while (updates < 80000) {  // far past growth's end, through two rebuilds
    count += 3 + gen() % 8;
    a->grow_position_tree_to(count);
    int grown = a->next_growth == kGrowthStopped ? 127 : static_cast<int>(a->next_growth / 64) - 1;
    a->update_position(static_cast<int>(gen() % (grown + 1)));
    ++updates;
    if (updates % 3001 == 0) {
      ASSERT_TRUE(trees_are_sound(*a, true)) << "after " << updates;
    }
  }
  EXPECT_EQ(a->next_growth, kGrowthStopped);
  EXPECT_EQ(a->newest_position_leaf, kPositionRoot + 2 * 127);
  EXPECT_LE(a->position_updates, 32768u);
  EXPECT_TRUE(trees_are_sound(*a, true));
  std::set<int> slots;
  for (int p = 0; p < 128; ++p) slots.insert(a->leaf_slot[kSymbolBound + p]);
  EXPECT_EQ(slots.size(), 128u);
}

}  // namespace
}  // namespace qz::codec

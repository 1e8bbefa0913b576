// Building the canonical codes: tie rules, the single-symbol form, the cap
// at 16 bits.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "encoder_test_support.h"

namespace qz::codec::encoder_test {
namespace {

struct Built {
  int root;
  std::vector<uint8_t> lengths;
  std::vector<uint16_t> codes;
};

// The builder needs 2n - 1 frequency entries and child arrays for the
// inner nodes.
Built build(std::vector<uint16_t> freq) {
  const int n = static_cast<int>(freq.size());
  freq.resize(2 * n - 1 + 1);
  static HuffmanBuilder builder;
  static uint16_t first[kChildCount];
  static uint16_t second[kChildCount];
  builder.first_child = first;
  builder.second_child = second;
  Built b;
  b.lengths.assign(n, 0xEE);  // the builder must clear these
  b.codes.assign(n, 0xEEEE);
  b.root = build_huffman_code(builder, n, freq.data(), b.lengths.data(), b.codes.data());
  return b;
}

// Sum of 2^(16 - L) over the coded symbols: 65536 for a full code.
uint32_t kraft_sum(const std::vector<uint8_t>& lengths) {
  uint32_t sum = 0;
  for (uint8_t l : lengths) {
    if (l != 0) sum += 1u << (16 - l);
  }
  return sum;
}

// Codes are canonical: sorted by (length, symbol) they are consecutive
// left-aligned values, which also makes them prefix-free.
void expect_canonical(const Built& b) {
  std::vector<int> order;
  for (size_t i = 0; i < b.lengths.size(); ++i) {
    if (b.lengths[i] != 0) order.push_back(static_cast<int>(i));
  }
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return b.lengths[x] < b.lengths[y]; });
  uint32_t next = 0;
  for (int s : order) {
    EXPECT_EQ(b.codes[s], next) << "symbol " << s;
    next += 1u << (16 - b.lengths[s]);
  }
  EXPECT_EQ(next, 65536u);
}

TEST(HuffmanCode, EqualFrequenciesFollowTheHeapAndLeafOrder) {
  // Worked by hand: the merges take 0+4, 1+3, 2+(1,3), (0,4)+(2,(1,3)).
  // The leaves leave the heap in the order 0, 4, 1, 3, 2, so the two
  // longest lengths go to 0 and 4 even though 1 and 3 sit deeper.
  const Built b = build({1, 1, 1, 1, 1});
  EXPECT_EQ(b.root, 5 + 3);
  EXPECT_EQ(b.lengths, (std::vector<uint8_t>{3, 2, 2, 2, 3}));
  EXPECT_EQ(b.codes, (std::vector<uint16_t>{0xC000, 0x0000, 0x4000, 0x8000, 0xE000}));
  // Another run over the same frequencies gives the same code.
  const Built again = build({1, 1, 1, 1, 1});
  EXPECT_EQ(again.lengths, b.lengths);
  EXPECT_EQ(again.codes, b.codes);
}

TEST(HuffmanCode, SmallCasesGiveTheExpectedLengths) {
  struct Case {
    std::vector<uint16_t> freq;
    std::vector<uint8_t> lengths;
  };
  const std::vector<Case> cases = {
      {{5, 5}, {1, 1}},
      {{0, 3, 0, 1, 0}, {0, 1, 0, 1, 0}},
      {{1, 2, 4, 8}, {3, 3, 2, 1}},
      {{10, 1, 1, 1, 1, 10}, {1, 4, 4, 4, 4, 2}},
  };
  for (const Case& c : cases) {
    const Built b = build(c.freq);
    EXPECT_EQ(b.lengths, c.lengths);
    EXPECT_GE(b.root, static_cast<int>(c.freq.size()));
    expect_canonical(b);
  }
}

TEST(HuffmanCode, OneOrNoSymbolNeedsNoBits) {
  Built b = build({0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(b.root, 7);
  EXPECT_EQ(b.lengths, std::vector<uint8_t>(14, 0));
  EXPECT_EQ(b.codes[7], 0);
  // No symbol at all: the value written for the code is 0.
  b = build(std::vector<uint16_t>(14, 0));
  EXPECT_EQ(b.root, 0);
  EXPECT_EQ(b.lengths, std::vector<uint8_t>(14, 0));
}

class HuffmanCodeTest : public EncoderTest {};

TEST_F(HuffmanCodeTest, DeepTreesAreCappedAt16BitsAndStillFillTheCodeSpace) {
  // Fibonacci weights make a chain 21 levels deep.  Clamping gives the
  // excess 5; the adjustment moves it into lengths 14 and 16.
  std::vector<uint16_t> freq = {1, 1};
  while (freq.size() < 22) freq.push_back(static_cast<uint16_t>(freq[freq.size() - 1] + freq[freq.size() - 2]));
  const Built b = build(freq);
  std::array<int, 17> histogram{};
  for (uint8_t l : b.lengths) ++histogram[l];
  std::array<int, 17> expected{};
  for (int l = 1; l <= 12; ++l) expected[l] = 1;
  expected[14] = 2;
  expected[16] = 8;
  EXPECT_EQ(histogram, expected);
  EXPECT_EQ(kraft_sum(b.lengths), 65536u);
  expect_canonical(b);
  // A more frequent symbol never gets a longer code.
  for (size_t i = 1; i < freq.size(); ++i) EXPECT_LE(b.lengths[i], b.lengths[i - 1]);
  // The decoder's table builder accepts the lengths (it rejects any set
  // that does not fill the code space exactly).
  auto tables = std::make_unique<HuffmanTables>();
  EXPECT_NO_THROW(build_decode_table(*tables, static_cast<int>(b.lengths.size()), b.lengths.data(),
                                     kSymbolTableBits, tables->symbol_table));
}

TEST(HuffmanCode, FullAlphabetsAlwaysGiveCompleteCodes) {
  std::mt19937 gen(42);
  for (int round = 0; round < 200; ++round) {
    const int n = round % 3 == 0 ? kSymbolCount : (round % 3 == 1 ? kPreCodeCount : kPositionClasses);
    std::vector<uint16_t> freq(n);
    int used = 0;
    for (auto& f : freq) {
      // Mostly zeros and small counts, with a few large ones: deep trees.
      const unsigned r = gen() % 10;
      f = static_cast<uint16_t>(r < 4 ? 0 : (r < 9 ? 1 + gen() % 3 : gen() % (30000 / n + 1)));
      used += f != 0;
    }
    if (used < 2) continue;
    const Built b = build(freq);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(b.lengths[i] != 0, freq[i] != 0);
      EXPECT_LE(b.lengths[i], 16);
    }
    EXPECT_EQ(kraft_sum(b.lengths), 65536u);
    expect_canonical(b);
  }
}

}  // namespace
}  // namespace qz::codec::encoder_test

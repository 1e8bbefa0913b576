/*
 * Checks that build_decode_table turns a list of code lengths into a table indexed by the leading
 * stream bits, plus child arrays for codes longer than the index. look_up plays the decoder, and
 * expect_decodes feeds it coded symbols whose bits come independently from canonical_codes. Other
 * tests compare entries directly, including the optional entry lengths, or require a fatal error
 * for lengths that do not fill the code space.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "codec/huffman_tables.h"
#include "codec/static_decoder.h"
#include "decoder_test_support.h"
#include "support/fatal_catcher.h"

namespace qz::codec::test {
namespace {

// Looks up a left-aligned 16-bit pattern as a decoder does: the top
// table_bits bits index the table, the following bits walk the tree.
uint16_t look_up(const HuffmanTables& t, const uint16_t* table, int table_bits, int count, uint16_t bits) {
  uint16_t e = table[bits >> (16 - table_bits)];
  // A value below count is a symbol and ends the walk; a larger one is a tree node. The next bit
  // to test is the one just after the index, so depth starts at table_bits.
  for (int depth = table_bits; e >= count; ++depth) {
    // A walk past 16 bits or outside the child arrays yields 0xFFFF, which matches no symbol, so a
    // bad table fails the test instead of looping or reading out of range.
    if (depth >= 16 || e >= kChildCount) return 0xFFFF;
    e = (bits & (0x8000u >> depth)) ? t.child_one[e] : t.child_zero[e];
  }
  return e;
}

// Every code decodes to its own symbol whatever bits follow it.
void expect_decodes(const std::vector<uint8_t>& lengths, int table_bits) {
  auto t = std::make_unique<HuffmanTables>();
  // The 0xBEEF filler is larger than any symbol number, so an entry left unwritten cannot pass for
  // a decoded symbol.
  std::vector<uint16_t> table(size_t{1} << table_bits, 0xBEEF);
  build_decode_table(*t, static_cast<int>(lengths.size()), lengths.data(), table_bits, table.data());
  std::vector<uint32_t> codes = canonical_codes(lengths);
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] == 0) continue;
    int len = lengths[s];
    for (uint32_t tail : {0u, 0xFFFFu, 0x5555u}) {
      // The code moves to the top and the tail fills the rest: 110 with tail 0xFFFF gives 0xC000 |
      // 0x1FFF = 0xDFFF. A 16-bit code leaves no room, so its three patterns are equal.
      uint16_t bits = static_cast<uint16_t>((codes[s] << (16 - len)) | (tail & ((1u << (16 - len)) - 1)));
      ASSERT_EQ(look_up(*t, table.data(), table_bits, static_cast<int>(lengths.size()), bits), s)
          << "symbol " << s << " length " << len;
    }
  }
}

TEST(DecodeTable, CompleteShortCodeFillsTheTableInCodeOrder) {
  std::vector<uint8_t> lengths{2, 3, 2, 3, 2};  // codes 00, 110, 01, 111, 10
  HuffmanTables t{};
  uint16_t table[256];
  build_decode_table(t, 5, lengths.data(), 8, table);
  for (int i = 0; i < 256; ++i) {
    // A code of length n covers 256 >> n entries: 64 for each 2-bit code, 32 for each 3-bit one.
    // Symbols 0, 2 and 4 therefore come before 1 and 3.
    uint16_t want = i < 64 ? 0 : i < 128 ? 2 : i < 192 ? 4 : i < 224 ? 1 : 3;
    ASSERT_EQ(table[i], want) << i;
  }
}

TEST(DecodeTable, LongCodesGoThroughTheTree) {
  // Lengths 1, 2, ..., 16 and a second 16: a complete code with every
  // length, spread over the symbol alphabet.
  std::vector<uint8_t> lengths(kSymbolCount, 0);
  for (int len = 1; len <= 16; ++len) lengths[len * 31] = static_cast<uint8_t>(len);
  // Lengths 1 to 16 leave 1/65536 of the code space free; this second 16 closes it. Without it the
  // builder would reject the set.
  lengths[509] = 16;
  expect_decodes(lengths, kSymbolTableBits);
  expect_decodes(lengths, kShortTableBits);
}

TEST(DecodeTable, CodeOfExactlyTableBitsTakesOneEntry) {
  std::vector<uint8_t> lengths(kSymbolCount, 0);
  for (int len = 1; len <= 12; ++len) lengths[len] = static_cast<uint8_t>(len);
  // Symbols 12 and 13 share the last two 12-bit codes, 111111111110 and 111111111111, hence the
  // indexes 4094 and 4095 below.
  lengths[13] = 12;
  auto t = std::make_unique<HuffmanTables>();
  build_decode_table(*t, kSymbolCount, lengths.data(), kSymbolTableBits, t->symbol_table);
  int entries_of_12 = 0, entries_of_13 = 0;
  for (uint16_t e : t->symbol_table) {
    entries_of_12 += e == 12;
    entries_of_13 += e == 13;
    ASSERT_LT(e, kSymbolCount);  // no code is longer than the index
  }
  EXPECT_EQ(entries_of_12, 1);
  EXPECT_EQ(entries_of_13, 1);
  EXPECT_EQ(t->symbol_table[4094], 12);
  EXPECT_EQ(t->symbol_table[4095], 13);
}

TEST(DecodeTable, RandomCompleteCodesDecodeEverySymbol) {
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> symbols = random_complete_lengths(kSymbolCount, rng);
    expect_decodes(symbols, kSymbolTableBits);
    std::vector<uint8_t> positions = random_complete_lengths(kPositionClasses, rng);
    expect_decodes(positions, kShortTableBits);
    // A code over some symbols only, the rest without a length.
    std::vector<uint8_t> sparse(kPreCodeCount, 0);
    std::vector<uint8_t> few = random_complete_lengths(2 + rng() % 10, rng);
    // Steps of 7 scatter the lengths over the alphabet. Two of them must not share a slot, or one
    // would be overwritten and the code left incomplete; this holds while kPreCodeCount is no
    // multiple of 7 and no smaller than few.
    for (size_t k = 0; k < few.size(); ++k) sparse[(k * 7 + round) % kPreCodeCount] = few[k];
    expect_decodes(sparse, kShortTableBits);
  }
}

// The entry lengths beside the symbol table: the length of the code that
// fills each entry, 0 where the entry leads into the tree; the table itself
// is the one build_decode_table makes.
TEST(DecodeTable, EntryLengthsAreTheLengthsOfTheCodesFillingTheEntries) {
  std::mt19937 rng(12);
  auto plain = std::make_unique<HuffmanTables>();
  auto with = std::make_unique<HuffmanTables>();
  std::vector<uint8_t> entry_lengths(1 << kSymbolTableBits);
  for (int round = 0; round < 30; ++round) {
    std::vector<uint8_t> lengths = random_complete_lengths(kSymbolCount, rng);
    if (round == 0) std::fill(lengths.begin(), lengths.end(), 0);  // no code at all
    // Round 1 guarantees codes longer than the index. They all begin with twelve ones, so only
    // entry 4095 leads into the tree and expects length 0, while entry 4094 expects 12.
    if (round == 1) {
      std::fill(lengths.begin(), lengths.end(), 0);
      for (int len = 1; len <= 16; ++len) lengths[len * 31] = static_cast<uint8_t>(len);
      lengths[509] = 16;
    }
    // 0xEE exceeds every valid length, so an entry the builder skips shows up, as would one kept
    // from the previous round.
    std::fill(entry_lengths.begin(), entry_lengths.end(), 0xEE);
    build_decode_table(*plain, kSymbolCount, lengths.data(), kSymbolTableBits, plain->symbol_table);
    build_decode_table(*with, kSymbolCount, lengths.data(), kSymbolTableBits, with->symbol_table,
                                    entry_lengths.data());
    for (size_t i = 0; i < entry_lengths.size(); ++i) {
      const uint16_t e = with->symbol_table[i];
      ASSERT_EQ(e, plain->symbol_table[i]) << round << " " << i;
      // The range test comes first because a tree node is no valid index into lengths.
      const bool whole_code_in_index = e < kSymbolCount && lengths[e] <= kSymbolTableBits && lengths[e] > 0;
      ASSERT_EQ(entry_lengths[i], whole_code_in_index ? lengths[e] : 0) << round << " " << i;
    }
  }
}

TEST(DecodeTable, NoLengthsAtAllGiveAnEmptyTable) {
  std::vector<uint8_t> lengths(kPreCodeCount, 0);
  HuffmanTables t{};
  uint16_t table[256];
  // Starting from 77 proves that the zeros are written by the builder and were not there before.
  std::fill(std::begin(table), std::end(table), 77);
  build_decode_table(t, kPreCodeCount, lengths.data(), 8, table);
  for (uint16_t e : table) ASSERT_EQ(e, 0);
}

TEST(DecodeTable, CodesThatDoNotFillTheSpaceAreBrokenArchives) {
  struct Case {
    const char* what;
    std::vector<uint8_t> lengths;
  };
  // Each length n takes 2^-n of the code space, and the sum must be exactly 1: {1, 2, 3} reaches
  // 7/8, {1, 1, 1} reaches 3/2, and the third 16 in the long case overshoots by 1/65536.
  const std::vector<Case> cases = {
      {"one symbol of length 1", {1}},
      {"one symbol of length 1 among others without", {0, 0, 1, 0}},
      {"incomplete", {1, 2, 3}},
      {"over-full", {1, 1, 1}},
      {"over-full by one long code", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 16}},
      {"length above 16", {1, 2, 17}},
  };
  for (const Case& c : cases) {
    auto t = std::make_unique<HuffmanTables>();
    auto fatal = qz::test::catch_fatal([&] {
      build_decode_table(*t, static_cast<int>(c.lengths.size()), c.lengths.data(), 8, t->short_table);
    });
    // Has to stop the test here, since the next checks dereference the result.
    ASSERT_TRUE(fatal.has_value()) << c.what;
    EXPECT_EQ(fatal->role, Fatal::broken_archive) << c.what;
    EXPECT_FALSE(fatal->named) << c.what;
  }
}

}  // namespace
}  // namespace qz::codec::test

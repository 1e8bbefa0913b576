// "-qz3-", "-lzs-" and "-lz5-" on hand-assembled streams.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "adaptive_test_support.h"
#include "codec/engine.h"
#include "codec/fixed_decoders.h"
#include "support/fatal_catcher.h"

namespace qz::codec::test {
namespace {

using qz::test::catch_fatal;

// A "-qz3-" block head: symbol count, the 286 symbol lengths (a 1 bit and
// length - 1 in 4 bits, or a 0 bit), then the position part.
void symbol_lengths(StreamBits& b, const std::map<int, int>& lengths) {
  for (int s = 0; s < kFixedTableSymbols; ++s) {
    auto it = lengths.find(s);
    if (it == lengths.end()) {
      b.put(0, 1);
    } else {
      b.put(1, 1).put(static_cast<uint32_t>(it->second - 1), 4);
    }
  }
}
// Lengths 1, 1, 1 for the first three symbols: no table, one 9-bit value.
void single_symbol(StreamBits& b, int value) { b.put("1 0000 1 0000 1 0000").put(static_cast<uint32_t>(value), 9); }
void sent_positions(StreamBits& b, const std::map<int, int>& lengths) {
  b.put(1, 1);
  for (int p = 0; p < 128; ++p) {
    auto it = lengths.find(p);
    b.put(it == lengths.end() ? 0 : static_cast<uint32_t>(it->second), 4);
  }
}

TEST(FixedDecoders, Qz3SentTablesWithEscapeAndPositions) {
  StreamBits b;
  b.put(5, 16);
  // Canonical codes: 'A' 0, 'B' 10, 256 110, 285 111.
  symbol_lengths(b, {{'A', 1}, {'B', 2}, {256, 3}, {285, 3}});
  sent_positions(b, {{0, 1}, {1, 1}});  // position symbols 0 and 1: codes 0 and 1
  b.put("0").put("10");
  b.put("110").put("0").put("000000");  // length 3, distance 1
  // 285 + 7 = length 39; position 69 reaches back before the first byte.
  b.put("111").put("00000111").put("1").put("000101");
  b.put("0");
  Engine e;
  Bytes expected = to_bytes("ABBBB");
  expected.insert(expected.end(), 39, ' ');
  expected.push_back('A');
  EXPECT_EQ(decode(e, kFixedTable, 13, b.finish(), 45), expected);
}

TEST(FixedDecoders, Qz3FixedPositionsSingleValuesAndBlockChange) {
  StreamBits b;
  b.put(3, 16);
  symbol_lengths(b, {{'x', 1}, {256, 1}});  // 'x' 0, 256 1
  b.put(0, 1);                              // the fixed position table
  b.put("0");
  b.put("1").put("00").put("000000");     // position symbol 0 (00): "xxx"
  b.put("1").put("01100").put("000001");  // symbol 3 (01100): position 193, spaces
  // Second block: every symbol is 256, every position symbol 0 for free.
  b.put(2, 16);
  single_symbol(b, 256);
  b.put("1").put("0001 0001 0001");
  b.put("000110");  // position 6: the first three bytes again
  b.put("000000");  // position 0: the last byte three times
  Engine e;
  EXPECT_EQ(decode(e, kFixedTable, 13, b.finish(), 13), to_bytes("xxxx   xxxxxx"));
}

TEST(FixedDecoders, Qz3BlockCountZeroMeans65536) {
  StreamBits b;
  b.put(0, 16);
  single_symbol(b, 'A');
  b.put(0, 1);
  b.put(1, 16);
  single_symbol(b, 'B');
  b.put(0, 1);
  Engine e;
  Bytes expected(65536, 'A');
  expected.push_back('B');
  EXPECT_EQ(decode(e, kFixedTable, 13, b.finish(), 65537), expected);
}

TEST(FixedDecoders, Qz3BadTablesAreABrokenArchive) {
  struct Case {
    const char* name;
    Bytes stream;
  };
  StreamBits incomplete;
  incomplete.put(1, 16);
  symbol_lengths(incomplete, {{'A', 1}});
  incomplete.put(0, 1);
  StreamBits no_symbol;
  no_symbol.put(1, 16);
  single_symbol(no_symbol, 300);  // beyond the 286 symbols
  no_symbol.put(0, 1);
  StreamBits bad_positions;
  bad_positions.put(1, 16);
  symbol_lengths(bad_positions, {{'A', 1}, {256, 1}});
  sent_positions(bad_positions, {{0, 2}, {1, 2}});  // half the code space
  const Case cases[] = {{"incomplete symbol code", incomplete.finish()},
                        {"single value out of range", no_symbol.finish()},
                        {"incomplete position code", bad_positions.finish()}};
  Engine e;
  for (const Case& c : cases) {
    auto fatal = catch_fatal([&] { decode(e, kFixedTable, 13, c.stream, 10); });
    ASSERT_TRUE(fatal.has_value()) << c.name;
    EXPECT_EQ(fatal->role, Fatal::broken_archive) << c.name;
  }
}

TEST(FixedDecoders, LzsFlagBitsAndRingPositions) {
  StreamBits b;
  b.put("0").put(0, 11).put(0, 4);     // length 2 at the start: spaces
  b.put("1").put('x', 8);              // literal
  b.put("0").put(2033, 11).put(1, 4);  // length 3 from the byte just written
  Engine e;
  EXPECT_EQ(decode(e, kLzs, 11, b.finish(), 6), to_bytes("  xxxx"));
}

Bytes lz5_pattern() {
  Bytes p;
  for (int v = 0; v < 256; ++v) p.insert(p.end(), 13, static_cast<uint8_t>(v));
  for (int v = 0; v < 256; ++v) p.push_back(static_cast<uint8_t>(v));
  for (int v = 255; v >= 0; --v) p.push_back(static_cast<uint8_t>(v));
  p.insert(p.end(), 128, 0);
  p.insert(p.end(), 110, ' ');
  return p;
}

TEST(FixedDecoders, Lz5FirstMatchCopiesThePatternStart) {
  // Flags, least significant bit first: match, literal, match.
  const Bytes stream = {0x02, 0x00, 0x0F, 'Z', 0x00, 0x00};
  Bytes expected(13, 0x00);
  expected.insert(expected.end(), 5, 0x01);
  expected.insert(expected.end(), 4, 'Z');
  Engine e;
  EXPECT_EQ(decode(e, kLz5, 12, stream, 22), expected);
}

TEST(FixedDecoders, Lz5PatternReadsBackWhole) {
  // The position field of a match is a ring position; the pattern holds
  // ring positions 0 to 4077, so matches at positions 0, 18, 36, ... of
  // length 18 copy it out in order.
  Bytes stream;
  int items = 0;
  for (int at = 0; at < kLz5PatternSize; at += 18, ++items) {
    if (items % 8 == 0) stream.push_back(0x00);  // eight matches per flag byte
    int length = std::min(18, kLz5PatternSize - at);
    stream.push_back(static_cast<uint8_t>(at & 0xFF));
    stream.push_back(static_cast<uint8_t>(((at >> 4) & 0xF0) | (length - 3)));
  }
  Engine e;
  EXPECT_EQ(decode(e, kLz5, 12, stream, kLz5PatternSize), lz5_pattern());
}

TEST(FixedDecoders, Lz5FlagByteCarriesEightItems) {
  // Nine literals: a flag byte of eight, then a fresh one.
  const Bytes stream = {0xFF, '1', '2', '3', '4', '5', '6', '7', '8', 0x01, '9'};
  Engine e;
  EXPECT_EQ(decode(e, kLz5, 12, stream, 9), to_bytes("123456789"));
  // Input that ends early reads as 0xFF bytes: literals of 0xFF.
  EXPECT_EQ(decode(e, kLz5, 12, {}, 3), Bytes(3, 0xFF));
}

}  // namespace
}  // namespace qz::codec::test

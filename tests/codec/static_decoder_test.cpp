// Hand-assembled "-qz5-" streams through the whole decoding job.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec/engine.h"
#include "decoder_test_support.h"
#include "support/fatal_catcher.h"

namespace qz::codec::test {
namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A pre-code in which every length is sent with its own symbol: lengths 4
// for 13 symbols and 5 for 6.
std::vector<uint8_t> plain_pre_code() {
  std::vector<uint8_t> pre(kPreCodeCount, 5);
  for (int s = 0; s < 13; ++s) pre[s] = 4;
  return pre;
}

// Symbol lengths: the given symbols with length 1 each (two of them).
std::vector<uint8_t> two_symbols(unsigned a, unsigned b) {
  std::vector<uint8_t> lengths(std::max(a, b) + 1, 0);
  lengths[a] = lengths[b] = 1;
  return lengths;
}

class StaticDecoderTest : public ::testing::Test {
 protected:
  Engine engine;
};

TEST_F(StaticDecoderTest, SingleLiteralValueConsumesNoBits) {
  BitWriter out;
  put_single_value_head(out, 0, 0x41, 0);
  Decoded d = run_decode(engine, out.bytes(), 1000);
  EXPECT_EQ(d.bytes, Bytes(1000, 0x41));
  EXPECT_EQ(d.crc, crc_of(d.bytes));
}

TEST_F(StaticDecoderTest, LiteralThenMatchOfTenAtPositionZero) {
  StaticBlock block(plain_pre_code(), two_symbols(0x41, 10 + 253), std::vector<uint8_t>{1, 1});
  BitWriter out;
  block.put_head(out, 2);
  block.put_literal(out, 0x41);
  block.put_match(out, 10, 0);
  Decoded d = run_decode(engine, out.bytes(), 11);
  EXPECT_EQ(d.bytes, Bytes(11, 0x41));
}

TEST_F(StaticDecoderTest, PreCodeSingleValueFiveMakesEveryLengthThree) {
  BitWriter out;
  out.put(4, 16);
  out.put(0, 5);
  out.put(5, 5);  // every pre-code look-up is 5: a length of 3, no bits
  out.put(8, 9);  // eight symbol lengths: symbols 0..7 with 3-bit codes
  out.put(0, 4);
  out.put(0, 4);
  for (unsigned s : {7u, 0u, 3u, 5u}) out.put(s, 3);
  Decoded d = run_decode(engine, out.bytes(), 4);
  EXPECT_EQ(d.bytes, (Bytes{7, 0, 3, 5}));
}

TEST_F(StaticDecoderTest, PositionSingleValueZeroRepeatsTheLastByte) {
  BitWriter out;
  out.put(3, 16);
  put_short_lengths(out, plain_pre_code(), 5, true);
  // Symbol lengths by runs: 0x5A and the match of length 5 (symbol 258),
  // reached with both kinds of zero run.
  Code pre(plain_pre_code());
  out.put(259, 9);
  pre.put(out, 2);
  out.put(70, 9);   // 90 zeros: 0 .. 89
  pre.put(out, 3);  // 0x5A: length 1
  pre.put(out, 2);
  out.put(132, 9);  // 152 zeros: 91 .. 242
  pre.put(out, 1);
  out.put(12, 4);   // 15 zeros: 243 .. 257
  pre.put(out, 3);  // 258: length 1
  out.put(0, 4);
  out.put(0, 4);        // positions: single value 0
  out.put(0b011, 3);    // 0x5A, match, match
  Decoded d = run_decode(engine, out.bytes(), 11);
  EXPECT_EQ(d.bytes, Bytes(11, 0x5A));
}

TEST_F(StaticDecoderTest, EscapedLengthsOfSevenToSixteen) {
  // Pre-code lengths 1, 2, ..., 16, 16 for symbols 0 to 16: sent as 3-bit
  // values up to 6, then 1110, 11110, ... and 111 with nine 1 bits and a 0.
  std::vector<uint8_t> pre(17);
  for (int s = 0; s < 16; ++s) pre[s] = static_cast<uint8_t>(s + 1);
  pre[16] = 16;
  BitWriter lengths_only;
  put_escaped_length(lengths_only, 7);
  EXPECT_EQ(lengths_only.bytes(), (Bytes{0b11100000}));
  BitWriter sixteen;
  put_escaped_length(sixteen, 16);
  EXPECT_EQ(sixteen.bit_count(), 13u);

  // Symbol lengths sent with the deepest pre-code symbols: 16 has a
  // 16-bit code and means a length of 14, 15 (16 bits) a length of 13.
  std::vector<uint8_t> symbols(kSymbolCount, 0);
  for (int s = 0; s < 12; ++s) symbols[s + 'a'] = static_cast<uint8_t>(s + 1);
  symbols['a' + 12] = 13;
  symbols['a' + 13] = 14;
  symbols['a' + 14] = 14;  // lengths 1 to 12, 13, 14 and 14: complete
  StaticBlock block(pre, symbols, std::vector<uint8_t>{1, 1});
  BitWriter out;
  block.put_head(out, 15);
  std::string want;
  for (int s = 14; s >= 0; --s) {
    block.put_literal(out, static_cast<uint8_t>('a' + s));
    want += static_cast<char>('a' + s);
  }
  Decoded d = run_decode(engine, out.bytes(), 15);
  EXPECT_EQ(d.bytes, text(want));
}

TEST_F(StaticDecoderTest, PreCodeOfThreeReadsItsZeroRun) {
  BitWriter out;
  out.put(2, 16);
  out.put(3, 5);
  put_escaped_length(out, 1);
  put_escaped_length(out, 0);
  put_escaped_length(out, 1);  // pre-code: 0 -> "0", 2 -> "1"
  out.put(3, 2);               // a run of three more zero lengths, read although none follow
  out.put(510, 9);
  out.put(1, 1);               // pre-code 2: a run of 20 + 490 zeros
  out.put(490, 9);
  out.put(0, 4);
  out.put(0, 4);
  // No symbol has a length: each decodes as 0 without bits.  The next head
  // is only found if the run was read.
  put_single_value_head(out, 0, 'Z', 0);
  Decoded d = run_decode(engine, out.bytes(), 5);
  EXPECT_EQ(d.bytes, (Bytes{0, 0, 'Z', 'Z', 'Z'}));
}

TEST_F(StaticDecoderTest, SymbolCountZeroIsABlockOf65536) {
  BitWriter out;
  put_single_value_head(out, 0, 'B', 0);
  put_single_value_head(out, 1, 'C', 0);
  put_single_value_head(out, 7, 'D', 0);
  Decoded d = run_decode(engine, out.bytes(), 65536 + 3, Source::memory, false);
  Bytes want(65536, 'B');
  want.push_back('C');
  want.push_back('D');
  want.push_back('D');
  EXPECT_EQ(d.crc, crc_of(want));
}

TEST_F(StaticDecoderTest, PositionClassesCarryTheirExtraBits) {
  // Every class once, with the largest position of each: class 13 reaches
  // 8192 bytes back.
  std::vector<uint8_t> positions(kPositionClasses, 4);
  positions[0] = positions[1] = 3;
  std::vector<uint8_t> symbols(kSymbolCount, 0);
  for (int s = 0; s < 255; ++s) symbols[s] = 8;
  symbols[255] = symbols[256] = 9;  // 256: a match of 3
  StaticBlock block(plain_pre_code(), symbols, positions);
  BitWriter out;
  block.put_head(out, 0);
  Bytes want;
  std::mt19937 rng(3);
  for (int i = 0; i < 8192; ++i) {
    uint8_t byte = static_cast<uint8_t>(rng());
    block.put_literal(out, byte);
    want.push_back(byte);
  }
  // Mark bytes at known distances, then fetch them back.
  for (unsigned j = 0; j < kPositionClasses; ++j) {
    unsigned position = j == 0 ? 0 : (1u << j) - 1;
    block.put_match(out, 3, position);
    for (int k = 0; k < 3; ++k) want.push_back(want[want.size() - position - 1]);
  }
  Decoded d = run_decode(engine, out.bytes(), static_cast<uint32_t>(want.size()), Source::file);
  EXPECT_EQ(d.bytes, want);
}

TEST_F(StaticDecoderTest, DataCutShortReadsAsZeroBitsUpToTheOriginalSize) {
  StaticBlock block(plain_pre_code(), two_symbols('A', 'B'), std::vector<uint8_t>{1, 1});
  BitWriter out;
  block.put_head(out, 0);
  size_t head_bits = out.bit_count();
  for (int i = 0; i < 40; ++i) block.put_literal(out, 'B');
  size_t packed = (head_bits + 16 + 7) / 8;  // the head and at least 16 symbols
  Bytes with_tail = out.bytes();
  with_tail.insert(with_tail.end(), 100, 0xFF);  // the next entry's bytes
  Decoded d = run_decode(engine, with_tail, 40, Source::file, true, 5, static_cast<int64_t>(packed));
  size_t kept = packed * 8 - head_bits;
  Bytes want(kept, 'B');
  want.resize(40, 'A');
  EXPECT_EQ(d.bytes, want);
  EXPECT_EQ(d.input_position, static_cast<int64_t>(packed));
}

TEST_F(StaticDecoderTest, TruncatedFileIsAReadError) {
  BitWriter two;
  two.put(0, 16);
  auto cut = qz::test::catch_fatal([&] { run_decode(engine, two.bytes(), 10, Source::file, true, 5, 50); });
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->role, Fatal::read_error);
}

// Each damaged head ends in the broken-archive error, without a name.
TEST_F(StaticDecoderTest, DamagedHeadsAreBrokenArchives) {
  using Put = std::function<void(BitWriter&)>;
  auto pre_single = [](BitWriter& o) { o.put(0, 16), o.put(0, 5), o.put(0, 5); };
  struct Case {
    const char* what;
    Put put;
  };
  const std::vector<Case> cases = {
      {"pre-code count 20", [](BitWriter& o) { o.put(0, 16), o.put(20, 5); }},
      {"pre-code count 31", [](BitWriter& o) { o.put(0, 16), o.put(31, 5); }},
      {"pre-code single value 19", [](BitWriter& o) { o.put(0, 16), o.put(0, 5), o.put(19, 5); }},
      {"pre-code length 17",
       [](BitWriter& o) {
         o.put(0, 16), o.put(1, 5);
         put_escaped_length(o, 17);
       }},
      {"pre-code escape of sixteen 1 bits",
       [](BitWriter& o) {
         o.put(0, 16), o.put(1, 5), o.put(7, 3);
         o.put(0xFFFF, 16);
       }},
      {"pre-code of one length-1 symbol",
       [](BitWriter& o) {
         o.put(0, 16), o.put(1, 5);
         put_escaped_length(o, 1);
       }},
      {"symbol count 511", [&](BitWriter& o) { pre_single(o), o.put(511, 9); }},
      {"symbol single value 510", [&](BitWriter& o) { pre_single(o), o.put(0, 9), o.put(510, 9); }},
      {"symbol single value 511", [&](BitWriter& o) { pre_single(o), o.put(0, 9), o.put(511, 9); }},
      {"zero run past 510",
       [](BitWriter& o) {
         o.put(0, 16), o.put(0, 5), o.put(2, 5);  // every pre-code symbol is the long run
         o.put(510, 9), o.put(0, 9), o.put(491, 9);  // 20, then 511 zeros
       }},
      {"symbol lengths over-full",
       [](BitWriter& o) {
         o.put(0, 16), o.put(0, 5), o.put(5, 5);  // every length 3
         o.put(9, 9);
       }},
      {"symbol lengths incomplete",
       [](BitWriter& o) {
         o.put(0, 16), o.put(0, 5), o.put(5, 5);
         o.put(7, 9);
       }},
      {"position count 15",
       [&](BitWriter& o) { pre_single(o), o.put(0, 9), o.put(1, 9), o.put(15, 4); }},
      {"position single value 14",
       [&](BitWriter& o) { pre_single(o), o.put(0, 9), o.put(1, 9), o.put(0, 4), o.put(14, 4); }},
      {"position length 17",
       [&](BitWriter& o) {
         pre_single(o), o.put(0, 9), o.put(1, 9), o.put(1, 4);
         put_escaped_length(o, 17);
       }},
      {"position code over-full",
       [&](BitWriter& o) {
         pre_single(o), o.put(0, 9), o.put(1, 9), o.put(3, 4);
         for (int k = 0; k < 3; ++k) put_escaped_length(o, 1);
       }},
  };
  for (const Case& c : cases) {
    BitWriter o;
    c.put(o);
    for (int k = 0; k < 8; ++k) o.put(0xFF, 8);  // whatever follows
    auto fatal = qz::test::catch_fatal([&] { run_decode(engine, o.bytes(), 100); });
    ASSERT_TRUE(fatal.has_value()) << c.what;
    EXPECT_EQ(fatal->role, Fatal::broken_archive) << c.what;
    EXPECT_FALSE(fatal->named) << c.what;
  }
}

// Damaged data of every kind stops in the fatal handler or decodes to
// something: never a stray read or write (the sanitizer build watches).
TEST_F(StaticDecoderTest, RandomDamageNeverEscapesTheTables) {
  std::mt19937 rng(5);
  std::vector<uint8_t> symbols = random_complete_lengths(kSymbolCount, rng);
  std::vector<uint8_t> positions = random_complete_lengths(kPositionClasses, rng);
  StaticBlock block(random_complete_lengths(kPreCodeCount, rng, 7), symbols, positions);
  BitWriter out;
  block.put_head(out, 300);
  for (int i = 0; i < 300; ++i) {
    if (i % 3 == 0) block.put_match(out, 3 + rng() % 254, rng() % 8192);
    else block.put_literal(out, static_cast<uint8_t>(rng()));
  }
  Bytes good = out.bytes();
  ASSERT_LE(good.size(), 4096u);
  int fatal_count = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes bad = good;
    for (int k = 0; k < 1 + round % 4; ++k) bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    auto fatal = qz::test::catch_fatal([&] { run_decode(engine, bad, 20000, Source::memory, false); });
    if (fatal) {
      EXPECT_EQ(fatal->role, Fatal::broken_archive);
      ++fatal_count;
    }
  }
  EXPECT_GT(fatal_count, 0);
}

}  // namespace
}  // namespace qz::codec::test

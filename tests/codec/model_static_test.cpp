// The parse and the static Huffman blocks of "-qz5-" (8192-byte dictionary)
// and "-qz4-" (4096) against the model written from their rules alone, byte
// for byte: small decisions of the lazy rule (a match one position later
// that is one byte longer, one just as long, one two longer), matches at
// the far end of the dictionary and just beyond it, matches cut by the end
// of the input, the longest run, and inputs of several blocks.  Each small
// case stands behind random data with single-source copies, so that the
// whole input compresses and every match in it has one source.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "encoder_test_support.h"
#include "model_coders.h"
#include "model_samples.h"

namespace qz::codec::encoder_test {
namespace {

struct Configuration {
  const char* name;
  size_t free_block;  // for the encoder set-up; 0: ample
  int method;
  unsigned dictionary;
  size_t fill_limit;
};

const Configuration kSetups[] = {
    {"qz5", 0, kStatic5, 8192, 16384 - 24},
    {"qz4", 152575, kStatic4, 4096, 7680 - 24},
};

void PrintTo(const Configuration& s, std::ostream* out) { *out << s.name; }

class StaticModel : public EncoderTest, public ::testing::WithParamInterface<Configuration> {
 protected:
  Engine engine;
  Scratch scratch;

  // The engine's bytes for `data` equal the model's for `items`.
  void expect_model_bytes(const Bytes& data, const std::vector<model::Item>& items) {
    const Configuration& s = GetParam();
    platform::set_largest_free_block_for_tests(s.free_block);
    ASSERT_EQ(engine.prepare_encoder(kStatic5), s.method);
    const Bytes expected = model::encode_static(items, s.fill_limit);
    ASSERT_LT(expected.size(), data.size()) << "the case must compress";
    const Encoded e = encode(engine, data, scratch);
    EXPECT_FALSE(e.overflow);
    EXPECT_EQ(e.packed_size, expected.size());
    ASSERT_EQ(e.packed.size(), expected.size());
    size_t first = 0;
    while (first < expected.size() && e.packed[first] == expected[first]) ++first;
    EXPECT_EQ(first, expected.size()) << "the bytes differ from byte " << first;
  }

  // The lazy parse of the model; the case's own items must end it.
  std::vector<model::Item> parse_ending_in(const Bytes& data, const std::vector<model::Item>& tail) {
    const model::Parse parse = model::lazy_parse(data, GetParam().dictionary, 256);
    EXPECT_FALSE(parse.ambiguous) << "a match with two sources: the case is not settled by the rules";
    EXPECT_GE(parse.items.size(), tail.size());
    if (parse.items.size() >= tail.size()) {
      EXPECT_TRUE(std::equal(tail.begin(), tail.end(), parse.items.end() - static_cast<long>(tail.size())))
          << "the case does not end in the decisions it is about";
    }
    return parse.items;
  }
};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST_P(StaticModel, SmallDecisionsOfTheLazyRule) {
  using model::literal;
  using model::match;
  struct Case {
    const char* name;
    std::string tail;
    std::vector<model::Item> decisions;  // how the tail is sent
  };
  // Letters only in the tails, bytes of every value before them.
  const std::vector<Case> cases = {
      // At the second "a": "abc" (3) behind; one later "bcde" (4): the "a"
      // goes out alone and the longer match is taken.
      {"one longer one position later", "abcQbcdeRabcde",
       {literal('a'), literal('b'), literal('c'), literal('Q'), literal('b'), literal('c'), literal('d'),
        literal('e'), literal('R'), literal('a'), match(4, 6)}},
      // "abc" (3) and, one later, "bcd" (3): not longer, the first is sent.
      {"just as long one position later", "abcQbcdRabcdS",
       {literal('a'), literal('b'), literal('c'), literal('Q'), literal('b'), literal('c'), literal('d'),
        literal('R'), match(3, 8), literal('d'), literal('S')}},
      {"two longer one position later", "abcQbcdefRabcdef",
       {literal('a'), literal('b'), literal('c'), literal('Q'), literal('b'), literal('c'), literal('d'),
        literal('e'), literal('f'), literal('R'), literal('a'), match(5, 7)}},
      // A two-byte repeat is never sent as a match.
      {"two bytes stay literal", "xyQxyR",
       {literal('x'), literal('y'), literal('Q'), literal('x'), literal('y'), literal('R')}},
      // The source goes on past where the input ends: the match is cut.
      {"a match cut by the end of the input", "abcdefXabcd",
       {literal('a'), literal('b'), literal('c'), literal('d'), literal('e'), literal('f'), literal('X'),
        match(4, 7)}},
      {"three bytes just at the end", "abcXabc",
       {literal('a'), literal('b'), literal('c'), literal('X'), match(3, 4)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::UniqueMatchData d(GetParam().dictionary, 11);
    d.fresh_and_copies(3000, 60);
    ASSERT_TRUE(d.text(text(c.tail.substr(0, 3))));  // no 3-byte string of the tail is in front of it
    Bytes data = d.data();
    data.insert(data.end(), c.tail.begin() + 3, c.tail.end());
    expect_model_bytes(data, parse_ending_in(data, c.decisions));
  }
}

// Matches reach back one byte less than the dictionary: a string repeated
// that far is a match at the last position, one a whole dictionary back is
// not found.
TEST_P(StaticModel, MatchesAtTheFarEndOfTheDictionaryAndJustBeyond) {
  const unsigned D = GetParam().dictionary;
  for (const unsigned distance : {D - 1, D}) {
    SCOPED_TRACE(distance);
    model::UniqueMatchData d(D, 12);
    d.fresh(40);
    const size_t source = d.size();
    d.fresh(24);
    d.fresh_and_copies(source + distance - 200, 60);
    d.fresh(source + distance - d.size());
    ASSERT_TRUE(d.copy(source, 24));
    d.fresh(30);
    const model::Parse parse = model::lazy_parse(d.data(), D, 256);
    ASSERT_FALSE(parse.ambiguous);
    const bool found = std::find(parse.items.begin(), parse.items.end(), model::match(24, distance)) !=
                       parse.items.end();
    EXPECT_EQ(found, distance == D - 1);
    expect_model_bytes(d.data(), parse.items);
  }
}

// A run of 300 equal bytes: a literal, then the longest match at distance
// one and the 43 bytes left, also at distance one.
TEST_P(StaticModel, TheLongestRun) {
  model::UniqueMatchData d(GetParam().dictionary, 13);
  d.fresh_and_copies(2000, 60);
  std::vector<model::Item> items = d.items();
  Bytes data = d.data();
  const uint8_t byte = 'z';
  data.insert(data.end(), 300, byte);
  items.push_back(model::literal(byte));
  items.push_back(model::match(256, 1));
  items.push_back(model::match(43, 1));
  // The run's first three bytes must not be found before it.
  ASSERT_FALSE(model::lazy_parse(d.data(), GetParam().dictionary, 256).ambiguous);
  expect_model_bytes(data, items);
}

TEST_P(StaticModel, InputsOfSeveralBlocksAcrossSlides) {
  for (uint32_t seed : {21u, 22u}) {
    SCOPED_TRACE(seed);
    model::UniqueMatchData d(GetParam().dictionary, seed);
    d.fresh_and_copies(70000, 111);
    const model::Parse parse = model::lazy_parse(d.data(), GetParam().dictionary, 256);
    ASSERT_FALSE(parse.ambiguous);
    expect_model_bytes(d.data(), parse.items);
  }
}

std::string configuration_name(const ::testing::TestParamInfo<Configuration>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(BothDictionaries, StaticModel, ::testing::ValuesIn(kSetups), configuration_name);

}  // namespace
}  // namespace qz::codec::encoder_test

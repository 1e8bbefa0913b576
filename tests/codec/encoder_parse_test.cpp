// The match search and the parse, observed through a recording encoder row.
#include <cstring>

#include "encoder_test_support.h"

namespace qz::codec::encoder_test {
namespace {

class ParseTest : public EncoderTest {
 protected:
  Engine engine;
  Scratch scratch;
};

TEST_F(ParseTest, RunOfEqualBytesTakesTheLongestMatchesAtDistanceOne) {
  const Bytes data(300, 'a');
  const auto items = parse_items(engine, data, scratch);
  EXPECT_EQ(items, (std::vector<Item>{literal('a'), match(256, 0), match(43, 0)}));
}

TEST_F(ParseTest, SmallCasesDecideBetweenLiteralAndMatch) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Item> expected;
  };
  const std::vector<Case> cases = {
      {"empty input sends nothing", "", {}},
      {"one byte is one literal", "Q", {literal('Q')}},
      {"a repeat of two bytes stays literal", "abXab",
       {literal('a'), literal('b'), literal('X'), literal('a'), literal('b')}},
      {"a repeat of three bytes is a match", "abcXabc",
       {literal('a'), literal('b'), literal('c'), literal('X'), match(3, 3)}},
      // At the second 'a' "abc" matches 3 bytes, one later "bcdef" matches
      // 5: the 'a' goes out as a literal and the longer match is taken.
      {"a longer match one position later wins", "abcXbcdefYabcdefZ",
       {literal('a'), literal('b'), literal('c'), literal('X'), literal('b'), literal('c'), literal('d'),
        literal('e'), literal('f'), literal('Y'), literal('a'), match(5, 6), literal('Z')}},
      // The spaces behind the input would continue the match to 6 bytes.
      {"a match stops at the end of the input", "abc   Xabc",
       {literal('a'), literal('b'), literal('c'), literal(' '), literal(' '), literal(' '), literal('X'),
        match(3, 6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_items(engine, to_bytes(c.text), scratch), c.expected);
  }
}

// Inputs that exercise the tree: repeats at every distance, long runs,
// identical strings of the full match length, and data across slides.
Bytes mixed_sample(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out;
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta, ", "eta; "};
  while (out.size() < n) {
    switch (gen() % 6) {
      case 0: {  // a word
        const char* w = words[gen() % 7];
        out.insert(out.end(), w, w + std::strlen(w));
        break;
      }
      case 1: {  // a run
        out.insert(out.end(), gen() % 700, static_cast<uint8_t>(gen() % 3));
        break;
      }
      case 2: {  // a copy from somewhere behind, possibly far
        if (out.size() < 10) break;
        const size_t back = 1 + gen() % std::min<size_t>(out.size(), 20000);
        const size_t len = 3 + gen() % 400;
        for (size_t k = 0; k < len; ++k) out.push_back(out[out.size() - back]);
        break;
      }
      case 3: {  // noise
        for (unsigned k = gen() % 40; k > 0; --k) out.push_back(static_cast<uint8_t>(gen()));
        break;
      }
      default: {  // a short pattern repeated
        const unsigned period = 1 + gen() % 9;
        for (unsigned k = 0; k < period; ++k) out.push_back(static_cast<uint8_t>('A' + gen() % 4));
        for (unsigned k = gen() % 600; k > 0; --k) out.push_back(out[out.size() - period]);
      }
    }
  }
  out.resize(n);
  return out;
}

TEST_F(ParseTest, EveryMatchReplaysToTheInputAcrossSlides) {
  // More than two dictionaries, so that matches reach back across slides.
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const Bytes data = mixed_sample(70000 + seed * 3333, seed);
    const auto items = parse_items(engine, data, scratch);
    EXPECT_TRUE(replays_to(items, data, 256, 8192));
    size_t matches = 0;
    for (const Item& it : items) matches += it.code >= 256;
    EXPECT_GT(matches, 100u);
  }
}

TEST_F(ParseTest, OldMethodKeepsMatchesWithin60BytesAnd4096Positions) {
  EXPECT_EQ(engine.prepare_encoder(kAdaptive1), kAdaptive1);
  EXPECT_EQ(engine.max_match, 60);
  EXPECT_EQ(engine.dictionary_size, 4096);
  const Bytes data = mixed_sample(50000, 7);
  const auto items = parse_items(engine, data, scratch, kAdaptive1);
  EXPECT_TRUE(replays_to(items, data, 60, 4096));
  bool saw_longest = false;
  for (const Item& it : items) saw_longest |= it.code == 60 + 253;
  EXPECT_TRUE(saw_longest);
  EXPECT_EQ(parse_items(engine, Bytes(300, 'a'), scratch, kAdaptive1),
            (std::vector<Item>{literal('a'), match(60, 0), match(60, 0), match(60, 0), match(60, 0),
                               match(59, 0)}));
}

TEST_F(ParseTest, SmallMemoryGivesTheSmallDictionary) {
  struct Case {
    size_t free_block;
    int method;
    unsigned dictionary;
    size_t buffer;
  };
  const Case cases[] = {
      {0, kStatic5, 8192, 16384},        // ample
      {1 << 20, kStatic5, 8192, 16384},  // capped at 164,864 bytes
      {152576, kStatic5, 8192, 4096},    // just enough
      {160000, kStatic5, 8192, 160000 - 148480},
      {152575, kStatic4, 4096, 7680},    // one byte short
      {1000, kStatic4, 4096, 7680},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free_block);
    platform::set_largest_free_block_for_tests(c.free_block);
    EXPECT_EQ(engine.prepare_encoder(kStatic5), c.method);
    EXPECT_EQ(engine.dictionary_size, c.dictionary);
    EXPECT_EQ(engine.dictionary_bits, c.dictionary == 8192 ? 13 : 12);
    EXPECT_EQ(engine.max_match, 256);
    EXPECT_EQ(engine.static_encoder->buffer_size, c.buffer);
    EXPECT_EQ(engine.static_encoder->fill_limit, c.buffer - 24);
  }
  platform::set_largest_free_block_for_tests(100000);
  const Bytes data = mixed_sample(30000, 11);
  const auto items = parse_items(engine, data, scratch);
  EXPECT_TRUE(replays_to(items, data, 256, 4096));
}

TEST_F(ParseTest, TheSameInputGivesTheSameItemsEveryTime) {
  const Bytes data = mixed_sample(40000, 5);
  const auto first = parse_items(engine, data, scratch);
  // Another job in between leaves the tree in another state; each job
  // starts from an empty one.
  parse_items(engine, mixed_sample(20000, 6), scratch);
  EXPECT_EQ(parse_items(engine, data, scratch), first);
  Engine other;
  EXPECT_EQ(parse_items(other, data, scratch), first);
}

TEST_F(ParseTest, TicksOncePerBlockReadAndCrcCoversTheInput) {
  static int ticks;
  set_tick_handler([](uint8_t mark) {
    EXPECT_EQ(mark, 0);
    ++ticks;
  });
  struct Case {
    size_t size;
    int ticks;
  };
  // Three full reads and a short one; one full read and an empty one (no
  // tick); nothing at all.
  for (const Case c : {Case{3 * 8192 + 5, 4}, Case{8192, 1}, Case{0, 0}}) {
    SCOPED_TRACE(c.size);
    ticks = 0;
    const Bytes data = mixed_sample(c.size, 9);
    engine.prepare_encoder(kStatic5);
    engine.encoder = kRecordingRow;
    const Encoded e = encode(engine, data, scratch);
    EXPECT_EQ(ticks, c.ticks);
    Crc16 reference;
    EXPECT_EQ(e.crc, reference.update(data.data(), data.size()));
  }
  set_tick_handler(nullptr);
}

// A branch node whose last_pos still names the string being removed: the
// path from that leaf leads nowhere, and the one remaining child must still
// take the branch node's place.
TEST(MatchTreeRemoval, BranchWhoseLastPosIsTheRemovedLeafStillFindsItsChild) {
  MatchTree tree;
  const unsigned d = 4096;
  std::vector<uint8_t> memory(match_tree_bytes(d));
  std::vector<uint8_t> text(3 * d, ' ');
  tree.lay_out(memory.data(), d);
  tree.max_match = 60;
  tree.text = text.data();
  tree.reset();
  const unsigned x = d + 100;
  const unsigned y = d + 200;
  std::memcpy(&text[x], "abcX", 4);
  std::memcpy(&text[y], "abcY", 4);
  tree.cur_pos = x;
  tree.match_len = 0;
  tree.insert();
  tree.cur_pos = y;
  tree.match_len = 0;
  tree.insert();
  EXPECT_EQ(tree.match_len, 3u);
  const unsigned root = d + 'a';
  const unsigned branch = tree.nodes[x].parent;
  ASSERT_LT(branch, d);
  ASSERT_EQ(tree.nodes[y].parent, branch);
  ASSERT_EQ(tree.nodes[branch].parent, root);

  tree.nodes[branch].last_pos = static_cast<uint16_t>(x);
  tree.cur_pos = x + 1;  // x is now the oldest string
  tree.remove(x);
  EXPECT_EQ(tree.nodes[x].parent, 0);
  EXPECT_EQ(tree.nodes[y].parent, root);
  EXPECT_EQ(tree.nodes[branch].parent, 0);
  EXPECT_EQ(tree.free_head, branch);
  // y now hangs directly under the root, where the branch node was.
  EXPECT_EQ(tree.child(root, 'b'), y);
}

}  // namespace
}  // namespace qz::codec::encoder_test

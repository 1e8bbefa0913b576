// The adaptive coders against the model written from their rules alone:
// the engine's "-qz1-" bytes equal the model's for inputs whose every match
// has one earlier string (so that the parse is settled by its rules), and
// the engine decodes streams the model made from parses of its own, in
// "-qz1-" and in "-qz2-", far past several rebuilds of both trees.
#include <gtest/gtest.h>

#include <random>

#include "adaptive_test_support.h"
#include "codec/engine.h"
#include "model_coders.h"
#include "model_samples.h"

namespace qz::codec::test {
namespace {

struct Sample {
  Bytes data;
  std::vector<model::Item> items;  // the recipe: a parse of its own
};

// Mostly matches, of every length and distance the method allows, some of
// them overlapping their own output.
Sample mostly_matches(size_t size, unsigned dictionary, unsigned longest, unsigned literal_share, uint32_t seed) {
  std::mt19937 gen(seed);
  Sample s;
  while (s.data.size() < size) {
    if (s.data.size() < 64 || gen() % 100 < literal_share) {
      s.data.push_back(static_cast<uint8_t>(gen() % 7 == 0 ? gen() : 'a' + gen() % 20));
      s.items.push_back(model::literal(s.data.back()));
      continue;
    }
    const unsigned reach = static_cast<unsigned>(std::min<size_t>(s.data.size(), dictionary));
    const unsigned distance = gen() % 3 == 0 ? 1 + gen() % 16 : 1 + gen() % reach;
    const unsigned length = gen() % 64 == 0 ? longest - gen() % 8 : 3 + gen() % 6;
    for (unsigned k = 0; k < length; ++k) s.data.push_back(s.data[s.data.size() - distance]);
    s.items.push_back(model::match(length, distance));
  }
  return s;
}

Bytes engine_qz1(Engine& e, const Bytes& data, uint32_t* packed_size) {
  qz::test::TempDir dir;
  const std::string path = dir / "packed.bin";
  JobStreams streams(data, path);
  EXPECT_EQ(e.prepare_encoder(kAdaptive1), kAdaptive1);
  CoderJob job;
  job.input = streams.in;
  job.output = streams.out;
  job.original_size = static_cast<uint32_t>(data.size());
  encode_job(e, job);
  streams.close_output();
  *packed_size = job.packed_size;
  return to_bytes(dir.read("packed.bin"));
}

TEST(AdaptiveModel, FixedPositionCodeHasTheLengthsOfItsDescription) {
  const model::FixedCode fixed;
  const int expected[] = {3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5};
  for (int j = 0; j < 12; ++j) EXPECT_EQ(fixed.length[j], expected[j]) << j;
  EXPECT_EQ(fixed.length[23], 6);
  EXPECT_EQ(fixed.length[24], 7);
  EXPECT_EQ(fixed.length[47], 7);
  EXPECT_EQ(fixed.length[48], 8);
  EXPECT_EQ(fixed.code[63], 0xFF00);  // the code space ends exactly full
}

TEST(AdaptiveModel, Qz1BytesEqualTheModelsPastSeveralRebuilds) {
  Engine engine;
  for (uint32_t seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    model::UniqueMatchData s(4096, seed);
    s.fresh_and_copies(230000, 90);
    const model::Parse parse = model::lazy_parse(s.data(), 4096, 60);
    ASSERT_FALSE(parse.ambiguous) << "a match with two sources: another seed is needed";
    model::Rebuilds rebuilds;
    const Bytes expected = model::encode_qz1(parse.items, &rebuilds);
    EXPECT_GE(rebuilds.symbol, 3);
    ASSERT_LT(expected.size(), s.size());
    uint32_t packed_size = 0;
    const Bytes packed = engine_qz1(engine, s.data(), &packed_size);
    EXPECT_EQ(packed_size, expected.size());
    ASSERT_EQ(packed.size(), expected.size());
    size_t first = 0;
    while (first < packed.size() && packed[first] == expected[first]) ++first;
    EXPECT_EQ(first, packed.size()) << "the bytes differ from byte " << first;
  }
}

// Streams of the model's own parse, mostly matches of every length and
// distance the method has: the engine decodes them to the input.
TEST(AdaptiveModel, TheEngineDecodesTheModelsStreamsPastRebuilds) {
  struct Case {
    int method;
    uint16_t dictionary_bits;
    size_t size;
    unsigned longest;
    unsigned literal_share;  // per cent of the items
    int symbol_rebuilds;     // at least
    int position_rebuilds;
  };
  const Case cases[] = {
      {kAdaptive1, 12, 300000, 60, 50, 3, 0},
      {kAdaptive2, 13, 700000, 256, 20, 3, 1},  // the position tree rebuilt too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Engine engine;
    const Sample s = mostly_matches(c.size, 1u << c.dictionary_bits, c.longest, c.literal_share, 3);
    model::Rebuilds rebuilds;
    const Bytes stream =
        c.method == kAdaptive1 ? model::encode_qz1(s.items, &rebuilds) : model::encode_qz2(s.items, &rebuilds);
    EXPECT_GE(rebuilds.symbol, c.symbol_rebuilds);
    EXPECT_GE(rebuilds.position, c.position_rebuilds);
    const Bytes decoded =
        decode(engine, static_cast<uint16_t>(c.method), c.dictionary_bits, stream, static_cast<uint32_t>(s.data.size()));
    ASSERT_EQ(decoded.size(), s.data.size());
    size_t first = 0;
    while (first < decoded.size() && decoded[first] == s.data[first]) ++first;
    EXPECT_EQ(first, decoded.size()) << "the output differs from byte " << first;
  }
}

}  // namespace
}  // namespace qz::codec::test

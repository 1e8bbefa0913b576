// "-qz1-" and "-qz2-" through the engine: known first codes (slot parity and
// the fixed position code), "-qz1-" encode/decode round trips through the
// real parse, and "-qz2-" streams from the packer decoded back.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "adaptive_test_support.h"
#include "block_packer.h"
#include "codec/adaptive.h"
#include "codec/engine.h"
#include "platform/stream.h"
#include "support/fatal_catcher.h"
#include "support/qz_test.h"

namespace qz::codec::test {
namespace {

// Text-like data: words from a small vocabulary with occasional noise, so
// that there are many matches of every length and all byte values occur.
Bytes word_salad(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the ", "archive ", "entry ", "header ", "of ", "and ",
                                       "compressed ", "data ", "window ", "position ", "\r\n",
                                       "tree ", "symbol ", "a ", "block ", "match ", "literal "};
  std::mt19937 gen(seed);
  Bytes out;
  while (out.size() < n) {
    if (gen() % 11 == 0) {
      out.push_back(static_cast<uint8_t>(gen()));
    } else {
      for (const char* c = kWords[gen() % std::size(kWords)]; *c; ++c) out.push_back(static_cast<uint8_t>(*c));
    }
  }
  out.resize(n);
  return out;
}

// Long repeats (matches of 256), a run of one byte and random bytes.
Bytes long_repeats(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes unit(300);
  for (auto& b : unit) b = static_cast<uint8_t>(gen());
  Bytes out;
  while (out.size() < n) {
    out.insert(out.end(), unit.begin(), unit.end());
    out.insert(out.end(), 1000 + gen() % 40, static_cast<uint8_t>(gen()));
    for (int k = 0; k < 200; ++k) out.push_back(static_cast<uint8_t>(gen()));
  }
  out.resize(n);
  return out;
}

// Runs encoder row 1 by hand on a few items and returns the bytes.
Bytes encode_items(Engine& e, const std::vector<std::pair<uint16_t, uint16_t>>& items) {
  qz::test::TempDir dir;
  std::string path = dir / "out.bin";
  e.output = platform::create_stream(path.c_str(), 0x20);
  e.packed_left = 1000;
  e.output_overflow = false;
  adaptive1_encode_begin(e);
  for (auto [code, position] : items) adaptive1_encode_symbol(e, code, position);
  adaptive1_encode_finish(e);
  EXPECT_EQ(platform::close_stream(e.output), 0);
  e.output = nullptr;
  return to_bytes(dir.read("out.bin"));
}

struct Qz1Encoded {
  Bytes packed;
  uint32_t packed_size;
};

Qz1Encoded encode_qz1(Engine& e, const Bytes& data) {
  qz::test::TempDir dir;
  std::string path = dir / "packed.bin";
  platform::Stream* in = platform::memory_stream(data.data(), data.size());
  platform::Stream* out = platform::create_stream(path.c_str(), 0x20);
  EXPECT_EQ(e.prepare_encoder(1), 1);
  CoderJob job;
  job.input = in;
  job.output = out;
  job.original_size = static_cast<uint32_t>(data.size());
  encode_job(e, job);
  EXPECT_EQ(platform::close_stream(out), 0);
  platform::close_stream(in);
  return {to_bytes(dir.read("packed.bin")), job.packed_size};
}

TEST(AdaptiveCodec, Qz1FirstCodesFollowSlotParityAndTheFixedPositionCode) {
  Engine e;
  // 'A' from the fresh tree is 111001101, padded with zeros.
  EXPECT_EQ(encode_items(e, {{'A', 0}}), (Bytes{0xE6, 0x80}));
  // Symbol 300 (length 47) is 10111000; position 291 = symbol 4 (5 bits,
  // 01010) and the low bits 100011.
  EXPECT_EQ(encode_items(e, {{300, 291}}), (Bytes{0xB8, 0x54, 0x60}));

  EXPECT_EQ(decode(e, kAdaptive1, 12, {0xE6, 0x80}, 1), to_bytes("A"));
  // The same match decoded at the start copies the window's spaces.
  EXPECT_EQ(decode(e, kAdaptive1, 12, {0xB8, 0x54, 0x60}, 47), Bytes(47, ' '));
}

TEST(AdaptiveCodec, Qz1RoundTripsThroughTheParse) {
  struct Case {
    const char* name;
    Bytes data;
  };
  const Case cases[] = {
      {"short repeats", to_bytes("abcabcabcabcabcabcabcabcabcabcabcabc")},
      {"literal then long run", [] { Bytes b = to_bytes("A"); b.insert(b.end(), 5000, 'A'); return b; }()},
      {"text past a rebuild", word_salad(400000, 1)},
      {"long repeats", long_repeats(40000, 2)},
  };
  Engine e;
  for (const Case& c : cases) {
    Qz1Encoded enc = encode_qz1(e, c.data);
    ASSERT_LT(enc.packed_size, c.data.size()) << c.name;
    ASSERT_EQ(enc.packed.size(), enc.packed_size) << c.name;
    uint16_t crc = e.crc().value();
    EXPECT_EQ(decode(e, kAdaptive1, 12, enc.packed, static_cast<uint32_t>(c.data.size())), c.data) << c.name;
    EXPECT_EQ(e.crc().value(), crc) << c.name;
  }
}

TEST(AdaptiveCodec, Qz1IncompressibleDataStopsAtTheBudget) {
  Engine e;
  std::mt19937 gen(3);
  Bytes data(20000);
  for (auto& b : data) b = static_cast<uint8_t>(gen());
  Qz1Encoded enc = encode_qz1(e, data);
  EXPECT_EQ(enc.packed_size, data.size());
  EXPECT_LE(enc.packed.size(), data.size());
}

TEST(AdaptiveCodec, Qz2StreamsFromThePackerDecodeExactly) {
  struct Case {
    const char* name;
    Bytes data;
  };
  const Case cases[] = {
      {"empty", {}},
      {"short text", to_bytes("hello, hello, hello world\r\n")},
      // Past 8192 bytes the position tree is complete; 600 KB of text also
      // rebuilds both trees (32768 symbols, 32768 positions) several times.
      {"text", word_salad(600000, 4)},
      {"long matches", long_repeats(60000, 5)},
  };
  Engine e;
  for (const Case& c : cases) {
    Bytes packed = packer::pack_qz2(c.data);
    Bytes out = decode(e, kAdaptive2, 13, packed, static_cast<uint32_t>(c.data.size()));
    ASSERT_EQ(out.size(), c.data.size()) << c.name;
    EXPECT_TRUE(out == c.data) << c.name;
  }
}

TEST(AdaptiveCodec, Qz2FirstPositionCostsOnlyItsLowBits) {
  // Literal 'a' (symbol tree start, 286 leaves), then symbol 256 (length 3)
  // with position 0: the one-leaf position tree sends no bits, then 000000.
  auto tree = std::make_unique<AdaptiveHuffman>();
  tree->start_symbol_tree(286, 256);
  StreamBits bits;
  for (int s : {int{'a'}, 256}) {
    int length = 0;
    uint32_t code = tree->code_of(s, &length);
    bits.put(code, length);
    tree->update_symbol(s);
  }
  bits.put(0, 6);
  Engine e;
  EXPECT_EQ(decode(e, kAdaptive2, 13, bits.finish(), 4), to_bytes("aaaa"));
}

}  // namespace
}  // namespace qz::codec::test

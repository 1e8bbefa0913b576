// One engine encoding file after file must pack each exactly as a fresh
// engine does: the reset between jobs clears only what the job before used,
// so a short job after a long one (and the other way round) is where a
// forgotten leaf, bucket or root slot would show.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/engine.h"
#include "encoder_test_support.h"

namespace qz::codec::encoder_test {
namespace {

using ReuseTest = EncoderTest;

Bytes repeated_text(size_t n, uint32_t seed) {
  static const char* words[] = {"tree ", "leaf ", "bucket ", "root ", "slot ", "match ", "window "};
  Bytes out;
  uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 7];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

std::vector<Bytes> mixed_inputs() {
  std::vector<Bytes> inputs;
  const size_t sizes[] = {0, 1, 3, 700, 20000, 5, 8000, 8200, 300, 70000, 2, 16400, 1500, 40};
  uint32_t seed = 1;
  for (size_t n : sizes) {
    inputs.push_back(seed % 3 == 0 ? random_bytes(n, seed) : repeated_text(n, seed));
    inputs.push_back(Bytes(n / 2, 'z'));  // long runs reach the deepest nodes
    ++seed;
  }
  return inputs;
}

TEST_F(ReuseTest, EveryJobPacksAsOnAFreshEngine) {
  struct Config {
    const char* what;
    size_t free_block;
    int method;
  };
  for (const Config& c : {Config{"large dictionary", 0, kStatic5}, Config{"small dictionary", 120000, kStatic5},
                          Config{"old method", 0, kAdaptive1}}) {
    SCOPED_TRACE(c.what);
    platform::set_largest_free_block_for_tests(c.free_block);
    Scratch scratch;
    Engine reused;
    reused.prepare_encoder(c.method);
    int index = 0;
    for (const Bytes& input : mixed_inputs()) {
      SCOPED_TRACE("input " + std::to_string(index++) + " of " + std::to_string(input.size()) + " bytes");
      Engine fresh;
      fresh.prepare_encoder(c.method);
      reused.prepare_encoder(c.method);
      const Encoded expected = encode(fresh, input, scratch);
      const Encoded got = encode(reused, input, scratch);
      EXPECT_EQ(got.packed, expected.packed);
      EXPECT_EQ(got.packed_size, expected.packed_size);
    }
  }
}

TEST_F(ReuseTest, EnginesWithTheirOwnRegistersGiveEachJobItsCrc) {
  // Each job's CRC comes back in the job, from the register of the engine
  // it ran on; the program's running register is left alone.
  Scratch scratch;
  Crc16 first_register, second_register;
  Engine first(first_register), second(second_register);
  first.prepare_encoder(kStatic5);
  second.prepare_encoder(kStatic5);
  running_crc().set(0x1234);
  const Bytes a = repeated_text(30000, 7), b = random_bytes(9000, 8);
  const Encoded from_first = encode(first, a, scratch);
  const Encoded from_second = encode(second, b, scratch);
  EXPECT_EQ(from_first.crc, Crc16().update(a.data(), a.size()));
  EXPECT_EQ(from_second.crc, Crc16().update(b.data(), b.size()));
  EXPECT_EQ(running_crc().value(), 0x1234);
}

}  // namespace
}  // namespace qz::codec::encoder_test

// Helpers of the decoder tests: an MSB-first bit writer to assemble streams
// by hand, canonical codes computed straight from their definition, a
// writer of static block heads and symbols, random complete codes, and a
// decoding run over bytes in memory or in a file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/engine.h"
#include "platform/stream.h"
#include "shared/services.h"
#include "support/qz_test.h"

namespace qz::codec::test {

using Bytes = std::vector<uint8_t>;

// Bits in stream order, most significant first; the last byte is padded
// with zero bits.
class BitWriter {
 public:
  void put(uint32_t value, int bits) {
    for (int k = bits - 1; k >= 0; --k) put_bit((value >> k) & 1);
  }
  void put_bit(unsigned bit) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
    ++count_;
  }
  size_t bit_count() const { return count_; }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  size_t count_ = 0;
};

// The codes of a set of lengths, right-aligned: shorter codes first, and
// within one length in symbol order.
inline std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size(), 0);
  uint32_t code = 0;
  for (int len = 1; len <= 16; ++len) {
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == len) codes[s] = code++;
    }
    code <<= 1;
  }
  return codes;
}

// A prefix code for writing: lengths and their codes.
struct Code {
  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;
  explicit Code(std::vector<uint8_t> l) : lengths(std::move(l)), codes(canonical_codes(lengths)) {}
  void put(BitWriter& out, size_t symbol) const {
    EXPECT_GT(lengths.at(symbol), 0) << "symbol " << symbol << " has no code";
    out.put(codes[symbol], lengths[symbol]);
  }
};

// A length in the 3-bit form with the escape for 7 and above.
inline void put_escaped_length(BitWriter& out, int len) {
  if (len < 7) {
    out.put(len, 3);
    return;
  }
  out.put(7, 3);
  for (int k = 7; k < len; ++k) out.put_bit(1);
  out.put_bit(0);
}

// Short lengths with count n = lengths.size() (at least 3 when a zero run
// is written; the run written is 0).
inline void put_short_lengths(BitWriter& out, const std::vector<uint8_t>& lengths, int count_bits,
                              bool zero_run) {
  out.put(static_cast<uint32_t>(lengths.size()), count_bits);
  for (size_t i = 0; i < lengths.size(); ++i) {
    put_escaped_length(out, lengths[i]);
    if (zero_run && i == 2) out.put(0, 2);
  }
}

// A complete code of `count` symbols, every symbol with a length of 1 to
// `max_length`: random leaves of a code tree are split until there are
// enough of them.
inline std::vector<uint8_t> random_complete_lengths(size_t count, std::mt19937& rng, int max_length = 16) {
  std::vector<uint8_t> leaves{0};
  while (leaves.size() < count) {
    size_t k = rng() % leaves.size();
    if (leaves[k] >= max_length) continue;
    ++leaves[k];
    leaves.push_back(leaves[k]);
  }
  std::shuffle(leaves.begin(), leaves.end(), rng);
  return leaves;
}

// One static block: a head with all three codes sent in full (every symbol
// length through the pre-code, no runs), then symbols written against it.
class StaticBlock {
 public:
  StaticBlock(std::vector<uint8_t> pre_code, std::vector<uint8_t> symbols, std::vector<uint8_t> positions)
      : pre_(std::move(pre_code)), symbols_(std::move(symbols)), positions_(std::move(positions)) {}

  void put_head(BitWriter& out, uint16_t symbol_count) const {
    out.put(symbol_count, 16);
    put_short_lengths(out, pre_.lengths, 5, true);
    out.put(static_cast<uint32_t>(symbols_.lengths.size()), 9);
    for (uint8_t len : symbols_.lengths) pre_.put(out, len == 0 ? 0 : len + 2);
    put_short_lengths(out, positions_.lengths, 4, false);
  }
  void put_literal(BitWriter& out, uint8_t byte) const { symbols_.put(out, byte); }
  // A match of `length` (3 to 256) whose source is position + 1 bytes back.
  void put_match(BitWriter& out, unsigned length, unsigned position) const {
    symbols_.put(out, length + 253);
    unsigned j = 0;
    while ((1u << j) <= position) ++j;  // class: bit length of the position
    positions_.put(out, j);
    if (j > 1) out.put(position - (1u << (j - 1)), j - 1);
  }

 private:
  Code pre_, symbols_, positions_;
};

// A block head that sends every code as a single value, consuming no bits
// per symbol or position: symbol `symbol`, position class `position_class`.
inline void put_single_value_head(BitWriter& out, uint16_t symbol_count, unsigned symbol,
                                  unsigned position_class) {
  out.put(symbol_count, 16);
  out.put(0, 5);
  out.put(0, 5);  // pre-code: single value 0 (unused)
  out.put(0, 9);
  out.put(symbol, 9);
  out.put(0, 4);
  out.put(position_class, 4);
}

struct Decoded {
  Bytes bytes;
  uint16_t crc = 0;
  int ticks = 0;
  int64_t input_position = -1;  // read position of a file input afterwards
};

// Counts progress ticks while it lives.
class TickCounter {
 public:
  TickCounter() {
    count() = 0;
    qz::set_tick_handler([](uint8_t mark) {
      EXPECT_EQ(mark, 0);
      ++count();
    });
  }
  ~TickCounter() { qz::set_tick_handler(nullptr); }
  static int& count() {
    static int ticks = 0;
    return ticks;
  }
};

enum class Source { memory, file };

// A "-qz5-" job that decodes `packed` from memory; no output unless the
// caller gives one.
inline CoderJob memory_job(const Bytes& packed, uint32_t original_size) {
  CoderJob job;
  job.method = 5;
  job.source = packed.data();
  job.packed_size = static_cast<uint32_t>(packed.size());
  job.original_size = original_size;
  return job;
}

// Runs one decoding job of `packed` (all of it, unless packed_size says
// less) into a file, or into nothing when `to_output` is false.
inline Decoded run_decode(Engine& engine, const Bytes& packed, uint32_t original_size,
                          Source source = Source::memory, bool to_output = true, uint16_t method = 5,
                          int64_t packed_size = -1, uint16_t dictionary_bits = 13) {
  qz::test::TempDir dir;
  TickCounter ticks;
  CoderJob job;
  job.method = method;
  job.dictionary_bits = dictionary_bits;
  job.original_size = original_size;
  job.packed_size = static_cast<uint32_t>(packed_size < 0 ? packed.size() : packed_size);
  platform::Stream* in = nullptr;
  if (source == Source::memory) {
    job.source = packed.data();
  } else {
    qz::test::write_file(dir / "packed", std::string(packed.begin(), packed.end()));
    in = platform::open_stream((dir / "packed").c_str(), "rb");
    EXPECT_NE(in, nullptr);
    job.input = in;
  }
  platform::Stream* out = nullptr;
  if (to_output) {
    out = platform::create_stream((dir / "out").c_str(), 0);
    EXPECT_NE(out, nullptr);
    job.output = out;
  }
  Decoded result;
  try {
    decode_job(engine, job);
  } catch (...) {
    if (in != nullptr) platform::close_stream(in);
    if (out != nullptr) platform::close_stream(out);
    throw;
  }
  result.crc = job.crc;
  EXPECT_EQ(job.crc, engine.crc().value());
  result.ticks = TickCounter::count();
  if (in != nullptr) {
    result.input_position = in->tell();
    platform::close_stream(in);
  }
  if (out != nullptr) {
    platform::close_stream(out);
    std::string text = qz::test::read_file(dir / "out");
    result.bytes.assign(text.begin(), text.end());
  }
  return result;
}

inline uint16_t crc_of(const Bytes& data) {
  Crc16 crc;
  return crc.update(data.data(), data.size());
}

}  // namespace qz::codec::test

// Helpers of the tests of the adaptive and fixed-table coders: a bit writer
// for hand-made streams (most significant bit first, as the bit reader
// takes them) and a decoding run over bytes in memory whose output goes
// through a real file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/coder_job.h"
#include "codec/engine.h"
#include "job_streams.h"
#include "platform/stream.h"
#include "support/qz_test.h"

namespace qz::codec::test {

using Bytes = std::vector<uint8_t>;

class StreamBits {
 public:
  // Appends the low n bits of v, the highest first.
  StreamBits& put(uint32_t v, int n) {
    for (int k = n - 1; k >= 0; --k) {
      byte_ = static_cast<uint8_t>((byte_ << 1) | ((v >> k) & 1));
      if (++filled_ == 8) flush_byte();
    }
    return *this;
  }
  // Appends a string of '0' and '1' (other characters are ignored).
  StreamBits& put(const std::string& bits) {
    for (char c : bits) {
      if (c == '0' || c == '1') put(c == '1', 1);
    }
    return *this;
  }
  Bytes finish() {
    while (filled_ != 0) put(0, 1);
    return bytes_;
  }

 private:
  void flush_byte() {
    bytes_.push_back(byte_);
    byte_ = 0;
    filled_ = 0;
  }
  Bytes bytes_;
  uint8_t byte_ = 0;
  int filled_ = 0;
};

// Runs decode_job of `method` over `packed` (all of it counts as the
// entry's packed data unless packed_size is given) and returns the bytes
// written.
inline Bytes decode(Engine& engine, uint16_t method, uint16_t dictionary_bits, const Bytes& packed,
                    uint32_t original_size, int64_t packed_size = -1) {
  qz::test::TempDir dir;
  const std::string out_path = dir / "out.bin";
  JobStreams streams(packed, out_path);
  CoderJob job;
  job.input = streams.in;
  job.output = streams.out;
  job.method = method;
  job.dictionary_bits = dictionary_bits;
  job.original_size = original_size;
  job.packed_size = static_cast<uint32_t>(packed_size < 0 ? packed.size() : packed_size);
  decode_job(engine, job);
  streams.close_output();
  std::string text = dir.read("out.bin");
  return Bytes(text.begin(), text.end());
}

inline Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace qz::codec::test

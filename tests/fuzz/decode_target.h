// The body shared by the decoder targets: one decoding job of a fixed
// method over arbitrary compressed bytes.
//
// Input layout: a size class w (1 byte, taken modulo 21), the original size
// (4 bytes, taken modulo 2^w + 1: at most 1 MiB, and mostly small, which
// keeps the executions fast), the packed size (4 bytes, taken modulo the
// bytes left + 65, so it may claim a little more than there is and reach
// the end of the input), one flag byte (bit 0: decode from memory through
// the job's source instead of a stream), then the compressed bytes.  The
// output goes nowhere; only the CRC is formed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec/coder_job.h"
#include "codec/engine.h"
#include "fuzz_support.h"
#include "platform/stream.h"

namespace qz::fuzz {

inline constexpr int kLargestSizeClass = 20;  // 1 MiB
inline constexpr uint32_t kPackedOverrun = 64;
inline constexpr size_t kMemoryJobLimit = 4096;


// The CRC-16 of the decoded bytes, or -1 when the job ended in a fatal error.
inline int decode_outcome(uint16_t method, const uint8_t* data, size_t size) {
  use_throwing_fatal_handler();
  InputFields fields(data, size);
  const int size_class = fields.take_byte() % (kLargestSizeClass + 1);
  const uint32_t original = fields.take_le32() % ((uint32_t{1} << size_class) + 1);
  const uint32_t packed_field = fields.take_le32();
  const uint8_t flags = fields.take_byte();
  const uint8_t* packed_bytes = fields.rest();
  const size_t available = fields.rest_size();

  codec::CoderJob job;
  job.original_size = original;
  job.method = method;
  job.dictionary_bits = codec::dictionary_bits_of(method);
  job.output = nullptr;

  platform::Stream* input = nullptr;
  if ((flags & 1) != 0) {
    // A job from memory never claims more than the block it points at.
    job.packed_size = static_cast<uint32_t>(packed_field % (std::min(available, kMemoryJobLimit) + 1));
    job.source = packed_bytes;
  } else {
    job.packed_size = static_cast<uint32_t>(packed_field % (available + kPackedOverrun + 1));
    input = platform::memory_stream(packed_bytes, available);
    job.input = input;
  }
  int outcome = -1;
  try {
    codec::decode_job(codec::the_engine(), job);
    outcome = job.crc;
  } catch (const FatalEnd&) {
    // A read past the end of the input or a broken code: expected ends.
  }
  if (input != nullptr) platform::close_stream(input);
  return outcome;
}

inline int fuzz_decode(uint16_t method, const uint8_t* data, size_t size) {
  decode_outcome(method, data, size);
  return 0;
}

}  // namespace qz::fuzz

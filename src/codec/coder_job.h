// One coding job, filled by the archive operations and run by the engine.
#pragma once

#include <cstdint>

namespace qz::platform { class Stream; }

namespace qz::codec {

// Method numbers: the index of an entry's identifier in the method list.
// 0 and 8 are stored data and never reach the engine; 9 is "not in the list".
enum Method : uint16_t {
  kStored = 0,      // "-qz0-"
  kAdaptive1 = 1,   // "-qz1-"
  kAdaptive2 = 2,   // "-qz2-"
  kFixedTable = 3,  // "-qz3-"
  kStatic4 = 4,     // "-qz4-"
  kStatic5 = 5,     // "-qz5-"
  kLzs = 6,         // "-lzs-"
  kLz5 = 7,         // "-lz5-"
  kLz4 = 8,         // "-lz4-" (stored)
  kUnknown = 9,
};

// The nine identifiers back to back, indexed by method number.
inline constexpr char kMethodList[] = "-qz0--qz1--qz2--qz3--qz4--qz5--lzs--lz5--lz4-";

// Method number of a five-character identifier (9 when not in the list).
uint16_t method_number(const char* identifier);
// log2 of the dictionary a method was written with; only the progress row
// and the decoder's tick spacing depend on it.
uint16_t dictionary_bits_of(uint16_t method);

struct CoderJob {
  platform::Stream* input = nullptr;   // null: decode from `source`
  platform::Stream* output = nullptr;  // null: produce nothing, CRC only
  uint32_t original_size = 0;
  uint32_t packed_size = 0;
  uint16_t dictionary_bits = 13;
  uint16_t method = 0;
  const uint8_t* source = nullptr;
  // Set by the job: the CRC-16 of every byte read (encoding) or produced
  // (decoding), as the engine's running register held it at the end.
  uint16_t crc = 0;
};

}  // namespace qz::codec

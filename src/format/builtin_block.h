// The built-in compressed blocks (the usage text, the self-extractor's stub
// image) and their decoder.
//
// A block, as stored:
//   offset 0  16 bits LE  packed size (at most 4096: a job from memory)
//   offset 2  16 bits LE  original size
//   offset 4  packed size bytes of "-qz2-" data, 13 dictionary bits
// The blocks are made by tools/packer and checked in as generated sources.
#pragma once

#include <cstdint>

namespace qz::platform { class Stream; }

namespace qz {

inline constexpr int kBuiltinHeadSize = 4;
inline constexpr int kBuiltinMaxPacked = 4096;

// The usage text, lines ended by CR LF (usage_block.cpp, generated).
extern const uint8_t kUsageBlock[];
// The self-extractor's stub image, full variant (stub_block.cpp, generated
// from tools/stub; its layout is in format/stub_block.h).
extern const uint8_t kStubBlock[];
// The self-extractor's stub image, full variant (generated the same way).
extern const uint8_t kStubBlock[];

// Decodes a block.  With a stream, the bytes go to a new binary stream on a
// duplicate of its handle (anything buffered in `s` is written first, so the
// order holds); with none, nothing is written and the decoded bytes remain
// in the first original-size bytes of the engine's window.
void decode_block(platform::Stream* s_or_null, const uint8_t* block);

}  // namespace qz

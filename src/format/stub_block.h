// The self-extractor's stub: the DOS program at the front of a
// self-extracting executable (source tools/stub/stub.asm, assembled into
// tools/stub/stub.bin, packed into stub_block.cpp by tools/stub/build.sh).
//
// Executable, as written by the S command:
//   0                 32-byte DOS executable header (kStubHeader...)
//   32                the image: 1913 bytes (full) or its first 1604 (small)
//   1945 or 1636      the entries, level-0 headers and their packed data
//   end               the end-of-archive byte 0
//
// The places in the image that the archiver changes:
//   0x12              variant letter: 'L' full, 'S' small
//   0x30              the executable's own name, at most 12 characters + NUL
//   0x86 0x186 0x20A 0x21E
//                     calls into the directory code from 0x644 on; the small
//                     variant replaces each with EB 01 00, a jump over one
//                     byte, and leaves that code out
//   0xEC              16-bit file offset of the first entry header
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/builtin_block.h"

namespace qz {

inline constexpr size_t kStubFullSize = 1913;
inline constexpr size_t kStubSmallSize = 1604;
inline constexpr size_t kStubHeaderSize = 32;

inline constexpr size_t kStubVariantAt = 0x12;
inline constexpr size_t kStubNameAt = 0x30;
inline constexpr size_t kStubNameField = 13;  // 12 characters and the NUL
inline constexpr size_t kStubFirstHeaderAt = 0xEC;
inline constexpr size_t kStubDirectoryCallsAt[] = {0x86, 0x186, 0x20A, 0x21E};
inline constexpr uint8_t kStubSkipCall[] = {0xEB, 0x01, 0x00};

// Bytes in the last 512-byte page of the loaded file (header and image):
// 3 * 512 + 409 = 1945 and 3 * 512 + 100 = 1636.
inline constexpr uint16_t kStubLastPageFull = 409;
inline constexpr uint16_t kStubLastPageSmall = 100;

}  // namespace qz

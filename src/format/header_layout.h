// Names shared by the header reader and writer: where each field of a
// header lies (the layouts are drawn in entry_header.cpp), the extended-header
// types and the system identifier that makes a type-0x40 header count.
#pragma once

#include <cstdint>

namespace qz {

// The first bytes, every level.
inline constexpr unsigned kAtSize = 0;      // S at levels 0 and 1, T's low byte at level 2
inline constexpr unsigned kAtChecksum = 1;  // levels 0 and 1; T's high byte at level 2
inline constexpr unsigned kAtMethod = 2;
inline constexpr unsigned kMethodLength = 5;
inline constexpr unsigned kAtPackedSize = 7;
inline constexpr unsigned kAtOriginalSize = 11;
inline constexpr unsigned kAtTime = 15;
inline constexpr unsigned kAtAttribute = 19;
inline constexpr unsigned kAtLevel = 20;
inline constexpr unsigned kCommonPart = 21;  // the bytes every level starts with

// Levels 0 and 1: the name's length, the name, then (n bytes on) the data
// CRC and, at level 1, the system id and the first extended-header size.
inline constexpr unsigned kAtNameLength = 21;
inline constexpr unsigned kAtName = 22;
inline constexpr unsigned kAfterNameCrc = 0;     // counted from the end of the name
inline constexpr unsigned kAfterNameSystem = 2;
inline constexpr unsigned kAfterNameFirstSize = 3;

// Level 2.
inline constexpr unsigned kAtLevel2Crc = 21;
inline constexpr unsigned kAtLevel2System = 23;
inline constexpr unsigned kAtLevel2FirstSize = 24;
inline constexpr unsigned kLevel2BaseSize = 26;  // up to and including the first extended-header size

// The smallest sizes a reader takes.
inline constexpr unsigned kSmallestBaseSize = 20;  // a level-0/1 size byte below this ends the archive
inline constexpr unsigned kSmallestExtended = 3;   // type byte and the next size

enum : uint8_t {
  kTypeHeaderCrc = 0x00,
  kTypeFileName = 0x01,
  kTypeDirectory = 0x02,
  kTypeAttribute = 0x40,
};

inline constexpr uint8_t kDosSystem = 'M';

}  // namespace qz

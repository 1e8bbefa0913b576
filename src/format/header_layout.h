// Names shared by the header reader and writer: the extended-header types
// and the system identifier that makes a type-0x40 header count.
#pragma once

#include <cstdint>

namespace qz {

enum : uint8_t {
  kTypeHeaderCrc = 0x00,
  kTypeFileName = 0x01,
  kTypeDirectory = 0x02,
  kTypeAttribute = 0x40,
};

inline constexpr uint8_t kDosSystem = 'M';

}  // namespace qz

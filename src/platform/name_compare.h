// Comparing names without regard to ASCII case, the way DOS does.  The two
// bytes of a double-byte character (name_bytes.h) are compared exactly (the
// second may look like an ASCII letter).  Private to the platform layer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/name_bytes.h"

namespace qz::platform {

// The name with its ASCII letters in upper case (double-byte characters
// untouched): names equal under names_equal_folded have the same key.
inline std::string folded_key(const std::string& name) {
  std::string key = name;
  for (size_t i = 0; i < key.size(); ++i) {
    if (starts_double_byte(key.c_str() + i)) {
      ++i;
      continue;
    }
    key[i] = static_cast<char>(ascii_upper(static_cast<uint8_t>(key[i])));
  }
  return key;
}

}  // namespace qz::platform

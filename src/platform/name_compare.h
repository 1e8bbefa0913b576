// Comparing names without regard to ASCII case, the way DOS does.  A byte
// 0x80-0x9F or 0xE0-0xFD begins a double-byte character whose two bytes are
// compared exactly (the second may look like an ASCII letter).  Private to
// the platform layer.
#pragma once

#include <cstdint>
#include <string>

namespace qz::platform {

inline bool starts_double_byte(uint8_t c) { return (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFD); }

inline uint8_t fold_ascii(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// The name with its ASCII letters in upper case (double-byte characters
// untouched): names equal under names_equal_folded have the same key.
inline std::string folded_key(const std::string& name) {
  std::string key = name;
  for (size_t i = 0; i < key.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(key[i]);
    if (starts_double_byte(c)) {
      ++i;
      continue;
    }
    key[i] = static_cast<char>(fold_ascii(c));
  }
  return key;
}

}  // namespace qz::platform

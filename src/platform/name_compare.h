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

// True when the two names are equal ignoring ASCII case.
inline bool names_equal_folded(const char* a, const char* b) {
  const uint8_t* x = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* y = reinterpret_cast<const uint8_t*>(b);
  while (*x != 0 && *y != 0) {
    if (starts_double_byte(*x)) {
      if (*x != *y || x[1] != y[1]) return false;
      if (x[1] == 0) return true;
      x += 2;
      y += 2;
      continue;
    }
    if (fold_ascii(*x) != fold_ascii(*y)) return false;
    ++x;
    ++y;
  }
  return *x == *y;
}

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

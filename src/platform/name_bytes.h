// The byte classes of names, the one home of the rules every layer applies:
// which bytes form a double-byte character and which letters change case.
#pragma once

#include <cstdint>

namespace qz::platform {

// A byte that may begin a double-byte character.
inline bool is_lead_byte(uint8_t c) { return (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFD); }
// A byte that can be the second byte of a double-byte character.
inline bool is_trail_byte(uint8_t c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
// True when the name at p begins with a double-byte character: a lead byte
// followed by a real second byte.  A lead byte before anything else (a
// separator, the terminator, a byte below 0x40, as in the UTF-8 names of
// this host) stands for itself, so it never swallows the byte after it.
inline bool starts_double_byte(const char* p) {
  return is_lead_byte(static_cast<uint8_t>(p[0])) && is_trail_byte(static_cast<uint8_t>(p[1]));
}
// The length of the character at p: 2 for a double-byte character, else 1.
inline int char_length(const char* p) { return starts_double_byte(p) ? 2 : 1; }
// The same for a character of the bytes [p, end): a second byte at or past
// `end` is not the character's, so a character never runs past the end.
inline int char_length(const char* p, const char* end) { return p + 1 < end && starts_double_byte(p) ? 2 : 1; }

// Only the ASCII letters change case; every other byte stays.
inline uint8_t ascii_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }
inline uint8_t ascii_lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c; }

}  // namespace qz::platform

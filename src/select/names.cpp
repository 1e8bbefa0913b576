// Name operations that know double-byte characters.
#include "select/names.h"

#include "shared/services.h"

namespace qz {

// Scans names from the front, stepping over double-byte characters whole where '/', ':', '.' or
// letter case matters, because a second byte may equal one of those. base_name makes the split
// that extension_of and cut_to_directory build on.
const char* base_name(const char* path) {
  const char* after_slash = nullptr;
  const char* after_colon = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    const auto b = static_cast<uint8_t>(*p);
    if (starts_double_byte(p)) {
      ++p;
    } else if (b == '/') {
      after_slash = p + 1;
    } else if (b == ':' && after_colon == nullptr) {
      // Only the first colon counts, and any slash overrides it: "c:a:b" gives "a:b", "c:/x/y"
      // gives "y".
      after_colon = p + 1;
    }
  }
  if (after_slash != nullptr) return after_slash;
  if (after_colon != nullptr) return after_colon;
  return path;
}

const char* extension_of(const char* path) {
  const char* p = base_name(path);
  const char* last_dot = nullptr;
  for (; *p != '\0'; ++p) {
    const auto b = static_cast<uint8_t>(*p);
    if (starts_double_byte(p)) {
      ++p;
    } else if (b == '.') {
      last_dot = p;
    }
  }
  // Without a dot p stands on the terminating NUL, so the result is never null; "d.x/name" gives
  // the end, "a.tar.gz" gives ".gz".
  return last_dot != nullptr ? last_dot : p;
}

char* cut_to_directory(char* path) {
  char* start = base_name(path);
  *start = '\0';
  // The NUL has overwritten the base name's first byte, so a caller needing that name must copy it
  // beforehand.
  return start;
}

char* duplicate_text(const char* text) { return checked_strdup(text); }

void make_printable(char* name) {
  for (char* p = name; *p != '\0'; ++p) {
    // Unsigned, since bytes from 0x80 up could otherwise be negative and pass as control bytes.
    const auto c = static_cast<uint8_t>(*p);
    if (c < 0x20 || c == 0x7F) *p = '?';
  }
}

std::string printable(const char* name) {
  std::string shown = name;
  make_printable(shown.data());
  return shown;
}

bool equal_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const uint8_t x = ascii_upper(static_cast<uint8_t>(*a));
    if (x != ascii_upper(static_cast<uint8_t>(*b))) return false;
    // Both names end here, as the bytes were just found equal; "ab" and "abc" already differ at
    // the third byte.
    if (x == '\0') return true;
  }
}

void change_name_case(char* name, bool to_lower) {
  for (char* p = name; *p != '\0'; ++p) {
    const auto c = static_cast<uint8_t>(*p);
    if (starts_double_byte(p)) {
      ++p;
    } else {
      *p = static_cast<char>(to_lower ? ascii_lower(c) : ascii_upper(c));
    }
  }
}

}  // namespace qz

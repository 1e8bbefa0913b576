// Wildcard matching of names against file-argument patterns.
#include <cstring>

#include "platform/long_name_match.h"
#include "select/file_args.h"
#include "select/names.h"
#include "shared/settings.h"

namespace qz {
namespace {

inline uint8_t byte_at(const char* p) { return static_cast<uint8_t>(*p); }

// Skips name bytes up to, not including, the next '/' (and '.' when asked) or the end;
// a double-byte character is passed over whole.
const char* skip_to(const char* n, bool stop_at_dot) {
  while (*n != '\0' && *n != '/' && !(stop_at_dot && *n == '.')) n += char_length(n);
  return n;
}

// The 8.3 rule: the pattern bytes [p, end), which hold no '/', against the
// name from n on.  Where the name stands when the pattern is used up, or null.
const char* match_dos_part(const char* p, const char* end, const char* n, bool fold) {
  while (p < end) {
    const uint8_t pc = byte_at(p);
    const uint8_t nc = byte_at(n);
    switch (pc) {
      case '*':
        n = skip_to(n, true);
        ++p;
        continue;
      case '+':
        n = skip_to(n, false);
        ++p;
        continue;
      case '?':
        if (nc != '.' && nc != '/' && nc != '\0') ++n;
        ++p;
        continue;
      case '.':
        if (nc == '/' || nc == '\0') {
          ++p;
          continue;
        }
        break;  // an ordinary byte
      default:
        if (p + 1 < end && starts_double_byte(p)) {
          // Both bytes exactly.  A lead byte without a second byte (standing
          // last, or before a byte that cannot follow it) is an ordinary byte.
          if (nc != pc || byte_at(n + 1) != byte_at(p + 1)) return nullptr;
          p += 2;
          n += 2;
          continue;
        }
        break;
    }
    if (nc == '\0') return nullptr;
    if (nc != pc && !(fold && ascii_upper(nc) == ascii_upper(pc))) return nullptr;
    ++p;
    ++n;
  }
  return n;
}

// Where the component starting at p ends: its next '/' (a byte that is
// never the second of a double-byte character) or `end`.
const char* component_end(const char* p, const char* end) {
  const void* slash = std::memchr(p, '/', static_cast<size_t>(end - p));
  return slash != nullptr ? static_cast<const char*>(slash) : end;
}

}  // namespace

const char* match_pattern(const char* pattern, int length, const char* name) {
  const bool fold = g_settings.case_mode != 1;
  const char* p = pattern;
  const char* const end = pattern + length;
  const char* n = name;
  const char* const name_end = name + std::strlen(name);
  for (;;) {
    if (p >= end) return n;
    const char* const p_stop = component_end(p, end);
    const char* const n_stop = component_end(n, name_end);
    const char* r = nullptr;
    if (platform::fits_dos_form(n, static_cast<size_t>(n_stop - n))) {
      r = match_dos_part(p, p_stop, n, fold);
      if (r == nullptr) return nullptr;
    } else {
      if (!platform::long_name_match(p, static_cast<size_t>(p_stop - p), n, static_cast<size_t>(n_stop - n),
                                     {.fold_case = fold, .plus_spans = true})) {
        return nullptr;
      }
      r = n_stop;
    }
    if (p_stop == end) return r;
    // The pattern's '/' must meet the name's.
    if (*r != '/') return nullptr;
    p = p_stop + 1;
    n = r + 1;
  }
}

const char* match_pattern(const char* pattern, const char* name) {
  return match_pattern(pattern, static_cast<int>(std::strlen(pattern)), name);
}

}  // namespace qz

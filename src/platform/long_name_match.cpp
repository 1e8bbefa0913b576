// Matching names longer than 8.3 as systems with long names do.
#include "platform/long_name_match.h"

#include <cstdint>
#include <vector>

#include "platform/name_bytes.h"

namespace qz::platform {
namespace {

// The characters of a text: where each begins, the end last.  A double-byte
// character whose second byte lies beyond the text is a byte of its own.
std::vector<size_t> character_starts(const char* text, size_t length) {
  std::vector<size_t> starts;
  starts.reserve(length + 1);
  for (size_t i = 0; i < length;) {
    starts.push_back(i);
    i += static_cast<size_t>(char_length(text + i, text + length));
  }
  starts.push_back(length);
  return starts;
}

bool same_character(const char* a, size_t a_length, const char* b, size_t b_length, bool fold) {
  if (a_length != b_length) return false;
  if (a_length == 2) return a[0] == b[0] && a[1] == b[1];  // never folded
  const auto x = static_cast<uint8_t>(a[0]);
  const auto y = static_cast<uint8_t>(b[0]);
  return x == y || (fold && ascii_upper(x) == ascii_upper(y));
}

}  // namespace

bool fits_dos_form(const char* name, size_t length) {
  size_t dot = length;
  for (size_t i = 0; i < length; i += static_cast<size_t>(char_length(name + i, name + length))) {
    if (name[i] != '.') continue;
    if (dot != length) return false;  // a second dot
    dot = i;
  }
  if (dot == length) return length <= 8;
  return dot >= 1 && dot <= 8 && length - dot - 1 <= 3;
}

bool long_name_match(const char* pattern, size_t pattern_length, const char* name, size_t name_length,
                     LongMatchRules rules) {
  const std::vector<size_t> pc = character_starts(pattern, pattern_length);
  const std::vector<size_t> nc = character_starts(name, name_length);
  const size_t pattern_chars = pc.size() - 1;
  const size_t name_chars = nc.size() - 1;
  // A pattern dot stands for an empty extension only in a name without one.
  bool name_has_dot = false;
  for (size_t m = 0; m < name_chars; ++m) name_has_dot = name_has_dot || name[nc[m]] == '.';
  // later[m]: whether the pattern from character k + 1 on covers the name
  // from character m on; now[m] the same from character k.  Each wildcard
  // tries every split once, so a pattern costs its length times the name's.
  std::vector<uint8_t> later(name_chars + 1, 0);
  std::vector<uint8_t> now(name_chars + 1, 0);
  later[name_chars] = 1;  // the empty pattern covers only the empty rest
  for (size_t k = pattern_chars; k-- > 0;) {
    const char* p = pattern + pc[k];
    const size_t p_length = pc[k + 1] - pc[k];
    const char c = p_length == 1 ? *p : '\0';
    const bool any_run = c == '*' || (c == '+' && rules.plus_spans);
    for (size_t m = name_chars + 1; m-- > 0;) {
      const bool at_end = m == name_chars;
      const bool at_dot = !at_end && name[nc[m]] == '.';
      bool result = false;
      if (any_run) {
        result = later[m] || (!at_end && now[m + 1]);
      } else if (c == '?') {
        result = (!at_end && later[m + 1]) || ((at_end || at_dot) && later[m]);
      } else if (c == '.') {
        result = (at_dot && later[m + 1]) || (at_end && !name_has_dot && later[m]);
      } else {
        result = !at_end && later[m + 1] &&
                 same_character(p, p_length, name + nc[m], nc[m + 1] - nc[m], rules.fold_case);
      }
      now[m] = result ? 1 : 0;
    }
    later.swap(now);
  }
  return later[0] != 0;
}

}  // namespace qz::platform

// DOS wildcard matching of the directory search.
#include "platform/dos_wildcard.h"

#include <cstdint>
#include <cstring>

#include "platform/long_name_match.h"
#include "platform/name_compare.h"

namespace qz::platform {
namespace {

// A part of a name: [begin, end).
struct Part {
  const uint8_t* begin;
  const uint8_t* end;
};

// Length of the character at p (two bytes for a double-byte character,
// never running past the part).
int char_length(const uint8_t* p, const uint8_t* end) {
  return platform::char_length(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end));
}

bool only_wildcards(const uint8_t* p, const uint8_t* end) {
  for (; p < end; ++p) {
    if (*p != '?' && *p != '*') return false;
  }
  return true;
}

bool match_part(const uint8_t* p, const uint8_t* p_end, const uint8_t* n, const uint8_t* n_end) {
  while (p < p_end) {
    if (*p == '*') {
      ++p;
      if (p == p_end) return true;
      for (const uint8_t* rest = n;; rest += char_length(rest, n_end)) {
        if (match_part(p, p_end, rest, n_end)) return true;
        if (rest >= n_end) return false;
      }
    }
    if (n >= n_end) return only_wildcards(p, p_end);  // '?' may match nothing here
    int len = char_length(n, n_end);
    if (*p == '?') {
      ++p;
      n += len;
      continue;
    }
    int plen = char_length(p, p_end);
    if (plen != len) return false;
    if (len == 2) {
      if (p[0] != n[0] || p[1] != n[1]) return false;
    } else if (ascii_upper(*p) != ascii_upper(*n)) {
      return false;
    }
    p += plen;
    n += len;
  }
  return n >= n_end;
}

// Splits at the last dot that is not the second byte of a double-byte
// character.
void split(const char* text, Part& name, Part& ext) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* end = s + std::strlen(text);
  const uint8_t* dot = nullptr;
  for (const uint8_t* p = s; p < end; p += char_length(p, end)) {
    if (*p == '.') dot = p;
  }
  if (dot == nullptr) {
    name = {s, end};
    ext = {end, end};
  } else {
    name = {s, dot};
    ext = {dot + 1, end};
  }
}

}  // namespace

bool has_wildcards(const char* pattern) {
  return std::strchr(pattern, '*') != nullptr || std::strchr(pattern, '?') != nullptr;
}

bool dos_wildcard_match(const char* pattern, const char* name) {
  const size_t name_length = std::strlen(name);
  if (!fits_dos_form(name, name_length)) {
    // The directory search never sees '+': the walk has replaced it.
    return long_name_match(pattern, std::strlen(pattern), name, name_length,
                           {.fold_case = true, .plus_spans = false});
  }
  Part pn, pe, nn, ne;
  split(pattern, pn, pe);
  split(name, nn, ne);
  return match_part(pn.begin, pn.end, nn.begin, nn.end) && match_part(pe.begin, pe.end, ne.begin, ne.end);
}

}  // namespace qz::platform

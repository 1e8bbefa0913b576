// Operations on NUL-terminated path names that know double-byte characters.
// Positions are pointers into the name.
#pragma once

#include <cstdint>
#include <string>

#include "platform/name_bytes.h"
#include "platform/path_separators.h"

namespace qz {

using platform::ascii_lower;
using platform::ascii_upper;
using platform::char_length;
using platform::convert_separators;
using platform::is_separator;
using platform::starts_double_byte;

// Equal when the ASCII letters are taken without regard to case.
bool equal_ignoring_case(const char* a, const char* b);
// Turns the ASCII letters of a name to upper (or lower) case in place;
// both bytes of a double-byte character stay as they are.
void change_name_case(char* name, bool to_lower);

// Where the base name starts: after the last '/', else after the first ':'.
const char* base_name(const char* path);
inline char* base_name(char* path) { return const_cast<char*>(base_name(static_cast<const char*>(path))); }
// The last '.' of the base name, or the end of the path.
const char* extension_of(const char* path);
inline char* extension_of(char* path) { return const_cast<char*>(extension_of(static_cast<const char*>(path))); }
// Everything before the base name: the directory part, ending in '/' or ':',
// or empty.
inline std::string directory_part(const std::string& path) {
  return path.substr(0, static_cast<size_t>(base_name(path.c_str()) - path.c_str()));
}
// Cuts the path where its base name starts; returns that position.
char* cut_to_directory(char* path);
// A checked copy.
char* duplicate_text(const char* text);

// A name as it is shown: every control byte (below 32, and 127) becomes '?',
// so that a name from an archive can neither move the cursor, retitle or
// clear the terminal, nor start a line of its own.  A second byte of a
// double-byte character is never such a byte, so characters stay whole.
void make_printable(char* name);
std::string printable(const char* name);

}  // namespace qz

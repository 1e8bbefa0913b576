// The file arguments of the command line, their wildcard matching and the
// selection of archive entries by them.
#pragma once

#include <cstdint>

namespace qz {

// One file argument, allocated in one piece with its text.
struct FileArg {
  FileArg* next = nullptr;
  const char* base_dir = "";     // shared with the arguments read after it; ends in '/' or ':', or ""
  const char* name_part = nullptr;  // where the base name of `text` begins
  uint16_t match_count = 0;      // files collected plus entries selected
  char* text = nullptr;          // '/' separators
};

// The arguments in command-line order.  Built once by the command line and
// kept until the process exits; match counts add up over every archive.
struct FileArgList {
  FileArg* head = nullptr;
  FileArg* tail = nullptr;
};

extern FileArgList g_file_args;

// Empties the list (releasing any earlier arguments).
void start_file_args();
// Appends a copy of `text` with match count 0; `base_dir` is kept by
// reference (null stands for "").
void add_file_arg(const char* text, const char* base_dir);
FileArg* file_args();

// Matches the pattern against the name from the start of both; returns
// where in the name the pattern ended, or null for no match.  A match covers
// the whole name when the result is its end.  Pattern and name go component
// by component ('/' matches only '/').  A name component that fits 8.3 is
// matched one pattern byte at a time, without backtracking:
//   '*'  skips to the next '.', '/' or the end
//   '+'  skips to the next '/' or the end (dots included)
//   '?'  skips one byte, or nothing before '.', '/' or the end
//   '.'  also matches a missing extension (before '/' or the end)
// A longer component follows the long-name rule (platform/long_name_match.h):
// the pattern's component must cover all of it, '*' spanning dots.
// Other bytes compare without regard to ASCII case unless case_mode is 1;
// both bytes of a double-byte character compare exactly.
const char* match_pattern(const char* pattern, const char* name);
// The same for the pattern's first `length` bytes.
const char* match_pattern(const char* pattern, int length, const char* name);

// The base directory of the first argument that selects the entry with this
// stored path (its match count raised), or null when none does.
const char* select_entry(const char* path);

}  // namespace qz

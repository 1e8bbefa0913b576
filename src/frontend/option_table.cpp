// The option letters with the setting each one sets.
#include "frontend/option_table.h"

#include <cstring>

namespace qz {

// Ties each option letter to the Settings byte it sets, through a member pointer, and to its usage
// text. find_option picks the row for a letter and option_value turns a value character into a
// number; neither writes a setting itself.
const OptionEntry kOptionTable[kOptionCount] = {
    {'r', &Settings::recurse, "Recursively collect files"},
    {'p', &Settings::match_path, "distinguish full Path names"},
    {'x', &Settings::with_paths, "allow eXtended file names"},
    {'m', &Settings::no_query, "no Message for query"},
    {'a', &Settings::any_attributes, "allow any Attributes of files"},
    {'c', &Settings::skip_time_check, "skip time-stamp Check"},
    {'n', &Settings::no_indicator, "display No indicator a/o pathname"},
    {'t', &Settings::archive_time, "archive's Time-stamp option"},
    {'w', &Settings::use_work_dir, "assign Work directory"},
    {'i', &Settings::case_mode, "not Ignore lower case"},
    {'h', &Settings::header_level, "select Header level (default = 1)"},
    {'o', &Settings::old_method, "use Old compatible method"},
    {'z', &Settings::store_mode, "Zero compression (only store)"},
    {'l', &Settings::long_names, "display Long name with indicator"},
    {'-', &Settings::plain_prefixes, "'@' and/or '-' as usual letters"},
    {'s', &Settings::quiet_skip, "Skip by time is not reported"},
};

// The comparison is exact, so 'R' finds nothing: the caller lowers the letter first.
const OptionEntry* find_option(char letter) {
  for (const OptionEntry& entry : kOptionTable) {
    if (entry.letter == letter) return &entry;
  }
  return nullptr;
}

// Two characters share each value: '+' sits at index 3, and 3 / 2 gives 1. The terminator needs
// its own test because strchr would find it at index 5 and yield 2.
int option_value(char c) {
  static constexpr char kValues[] = "0-1+2";
  if (c == '\0') return -1;
  const char* at = std::strchr(kValues, c);
  return at == nullptr ? -1 : static_cast<int>(at - kValues) / 2;
}

}  // namespace qz

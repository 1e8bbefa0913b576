// The options: one table binds each letter to its setting and to the
// description the usage text shows, so the parser and the usage text cannot
// drift apart (a test checks every description against the usage block).
#pragma once

#include <cstdint>

#include "shared/settings.h"

namespace qz {

struct OptionEntry {
  char letter;                      // lower case
  uint8_t Settings::*setting;
  const char* usage;                // as the usage text shows it
};

// Table order is the usage text's order.  Two more letters between t and w
// would bind settings that nothing reads, so they are not options at all.
inline constexpr int kOptionCount = 16;
extern const OptionEntry kOptionTable[kOptionCount];

// The entry for a letter (matched in lower case), or null.
const OptionEntry* find_option(char letter);

// Value characters: "0" and "-" give 0, "1" and "+" give 1, "2" gives 2
// (the position in the string, halved).  -1 when c is none of them.
int option_value(char c);

}  // namespace qz

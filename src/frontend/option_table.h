// The options: one table binds each letter to its setting and to the
// description the usage text shows, so the parser and the usage text cannot
// drift apart (a test checks every description against the usage block).
#pragma once

#include <cstdint>

#include "shared/settings.h"

namespace qz {

struct OptionSpec {
  char letter;                      // lower case
  uint8_t Settings::*setting;
  const char* usage;                // as the usage text shows it
};

// Table order is the usage text's order.  Two slots of the original set
// (between t and w) bind nothing and are left out.
inline constexpr int kOptionCount = 16;
extern const OptionSpec kOptionTable[kOptionCount];

// The entry for a letter (matched in lower case), or null.
const OptionSpec* find_option(char letter);

// Value characters: "0" and "-" give 0, "1" and "+" give 1, "2" gives 2
// (the position in the string, halved).  -1 when c is none of them.
int option_value(char c);

}  // namespace qz

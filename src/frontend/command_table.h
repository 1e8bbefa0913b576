// The command letters: one table for the parser, the driver's dispatch and
// the usage text's descriptions (checked against the usage block by a test).
#pragma once

#include "ops/commands.h"
#include "shared/messages.h"

namespace qz {

struct CommandEntry {
  char letter;           // upper case
  bool changes_archive;  // builds a new archive and replaces the old one
  bool may_create;       // may name an archive that does not exist yet
  const char* usage;     // as the usage text shows it
  const CommandOps* ops;  // what the run does with it
};

inline constexpr int kCommandCount = 12;
extern const CommandEntry kCommandTable[kCommandCount];

// The entry for an upper-case letter, or null.
const CommandEntry* find_command(char letter);

}  // namespace qz

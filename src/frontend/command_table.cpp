// The command letters and what each one is.
#include "frontend/command_table.h"

namespace qz {

// Flags are changes_archive, then may_create. S has both clear although it writes a file, so
// release_hold leaves the old archive alone. X shares E's operations; take_command turns it into E
// with no_query and with_paths set.
const CommandEntry kCommandTable[kCommandCount] = {
    {'A', true, true, "Add files", &kAddOps},
    {'U', true, true, "Update files", &kUpdateOps},
    {'M', true, true, "Move files", &kMoveOps},
    {'F', true, false, "Freshen files", &kFreshenOps},
    {'D', true, false, "Delete files", &kDeleteOps},
    {'P', false, false, "disPlay files", &kPrintOps},
    {'E', false, false, "Extract files", &kExtractOps},
    {'X', false, false, "eXtract files with pathnames", &kExtractOps},
    {'L', false, false, "List of files", &kListOps},
    {'V', false, false, "View listing of files with pathnames", &kViewOps},
    {'S', false, false, "make a Self-extracting archive", &kSelfExtractorOps},
    {'T', false, false, "Test the integrity of an archive", &kTestOps},
};

// Matches case exactly, so take_command upper-cases first.
const CommandEntry* find_command(char letter) {
  for (const CommandEntry& entry : kCommandTable) {
    if (entry.letter == letter) return &entry;
  }
  // Null makes take_command choose L and keep the token as archive name, as with "q".
  return nullptr;
}

}  // namespace qz

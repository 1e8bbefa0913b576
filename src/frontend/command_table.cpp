// The command letters and what each one is.
#include "frontend/command_table.h"

namespace qz {

const CommandEntry kCommandTable[kCommandCount] = {
    {'A', true, true, "Add files"},
    {'U', true, true, "Update files"},
    {'M', true, true, "Move files"},
    {'F', true, false, "Freshen files"},
    {'D', true, false, "Delete files"},
    {'P', false, false, "disPlay files"},
    {'E', false, false, "Extract files"},
    {'X', false, false, "eXtract files with pathnames"},
    {'L', false, false, "List of files"},
    {'V', false, false, "View listing of files with pathnames"},
    {'S', false, false, "make a Self-extracting archive"},
    {'T', false, false, "Test the integrity of an archive"},
};

const CommandEntry* find_command(char letter) {
  for (const CommandEntry& entry : kCommandTable) {
    if (entry.letter == letter) return &entry;
  }
  return nullptr;
}

}  // namespace qz

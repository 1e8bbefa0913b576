// Whole runs of the driver over an arbitrary archive file, for the fuzz
// targets that take an archive (T, V, X, D, A and U) and for the replay test,
// which also insists that the valid seeds run clean.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/messages.h"

namespace qz::fuzz {

enum class RunOutcome {
  clean,         // every entry handled, exit status 0
  trouble,       // the run ended normally with a non-zero exit status
  fatal,         // a fatal error ended the run
  budget_spent,  // the input claimed more output than a fuzz run allows
};

// Runs the command on the bytes as the archive, with no questions: 'T',
// 'V' or 'X' on every entry, 'D' on the "-qz1-" seeds' names (*.QZ1),
// copying the others into a new archive, or 'A' or 'U' with a few files on
// disk, some of them named like seed entries.  X extracts below a scratch directory that is
// emptied afterwards; a file that appears outside it ends the process, as
// a memory error would.
RunOutcome run_on_archive(char command, const uint8_t* data, size_t size);

// What decided the last run: the fatal error that ended it (when the
// outcome was fatal), and the program's exit status otherwise.
struct RunEnd {
  RunOutcome outcome = RunOutcome::clean;
  Fatal role = Fatal::abort;  // meaningful for a fatal outcome only
  int exit_status = 0;
};
RunEnd last_run_end();

}  // namespace qz::fuzz

// What each command does in an archive run: one row of operations per
// command letter.  The driver opens and holds the archive, runs the row's
// set-up, hands every entry to the row with its selection, runs the row's
// closing work after the last entry, and commits.
#pragma once

#include <cstdint>

#include "format/entry_header.h"

namespace qz {

struct CommandOps {
  // The heading and whatever the command prepares once the archive is open
  // (the found first header not yet read).  A turns the run into U with
  // every time check skipped, V into L with paths.
  void (*set_up)();
  // One entry: `selection` is the base directory of the file argument that
  // selected it, or null.  Returns the changes made to the new archive.
  int (*each_entry)(EntryHeader& entry, const char* selection);
  // After the last entry, when the archive was not broken: `entry` is the
  // record the files added now are described in, `last_selection` the
  // selection of the last entry read.  Returns the changes made.
  int (*after_last)(EntryHeader& entry, const char* last_selection);
  // After the commit, with the new archive in place (null: nothing).
  void (*after_commit)();
};

// The rows, one per command letter of the command table.
extern const CommandOps kAddOps, kUpdateOps, kMoveOps, kFreshenOps, kDeleteOps, kPrintOps, kExtractOps,
    kListOps, kViewOps, kSelfExtractorOps, kTestOps;

// Every archive run starts with fresh per-run counts and caches of the
// operations.
void reset_run_operations();
// The bytes before the first header, copied unchanged from the start of
// the old archive into the new one.
void copy_prefix(uint32_t count);

// The heading of the run with the archive name (standard output for L, the
// error stream otherwise); nothing when no_indicator is set.
void show_heading(const char* heading);

}  // namespace qz

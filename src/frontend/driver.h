// The archive driver: runs the command on the archive (or, for the commands
// that only read, on each archive a wildcard names), walks the entries and
// commits the new archive.
#pragma once

#include <cstdint>
#include <string>

namespace qz {

namespace platform { class Stream; }

// Finds the archive(s) archive_name names and runs each; then reports the
// file arguments that matched nothing.
void run_archives();
// One archive, start to commit.  Returns 1 when T found a valid seal.
int run_archive();

// The path of the entry the run is at (null between entries), for messages
// about the file being read or written for it.
const char* current_entry_path();

// T only: true (after the seal notice) when the archive ends in a valid seal.
bool check_seal(platform::Stream* archive);
// Whether everything from `end_mark` (where the reader found the end of the
// entries) to the end of the file is padding (0x00, 0x1A) or a seal's
// trailer: the tail that check_seal reads, its meaningful bytes ending in
// the seal's mark.  Anything else there means that a damaged header cut the
// entries short.
bool ends_cleanly(platform::Stream* archive, uint32_t end_mark);

}  // namespace qz

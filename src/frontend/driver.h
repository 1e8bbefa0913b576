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

// The heading of the run with the archive name (standard output for L, the
// error stream otherwise); nothing when no_indicator is set.
void show_heading(const char* heading);

// T only: true (after the seal notice) when the archive ends in a valid seal.
bool check_seal(platform::Stream* archive);

}  // namespace qz

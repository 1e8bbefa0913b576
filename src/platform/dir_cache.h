// The case-insensitive view of the file system: every path handed to the
// platform is resolved component by component, an exact name winning over
// one that differs only in ASCII case.  Directory listings are read once and
// kept true by the platform's own creations, renames and removals, so that
// handling many files in one directory never reads it again per file.
// Private to the platform layer (resolve_path in files.h is the public face).
#pragma once

#include <cstdint>
#include <string>

namespace qz::platform::dir_cache {

// The path as it is on disk, for the components that exist.
std::string resolve(const char* path);
// The platform just created (or renamed something to) this resolved path.
void note_added(const std::string& path);
// The platform just removed (or renamed away) this resolved path;
// `may_be_directory` false when it is known to have been no directory.
void note_removed(const std::string& path, bool may_be_directory = true);
// Moves on whenever a directory may have gone away (see files.h).
uint64_t directory_removals();
// Drops every cached listing (the next lookups read the directories again).
void forget_all();

// Extracting a file asks about its name twice in a row: the search that
// finds nothing there, then the create.  resolve remembers its last answer
// when it was "nothing of that name": last_resolved_missing tells a caller
// that the path it has just resolved is that one, and resolve_for_create
// reuses the answer (no new look at the disk, `missing` set) when it is the
// same path, a few milliseconds old at most, and this process has changed
// no name since (note_added, note_removed, forget_all) nor asked the user
// anything (forget_missing).  Otherwise it resolves afresh.
bool last_resolved_missing(const std::string& resolved);
std::string resolve_for_create(const char* path, bool& missing);
void forget_missing();

// Opening a name tries it as given before resolving it, which fails for
// every name of a directory spelt otherwise on disk.  The directory (as
// given) of the last name that the resolution had to change is remembered,
// so that the names after it in that directory go to the resolution first.
// Either order finds the same file; this only saves the failing try.
bool resolves_first(const char* path);
void note_resolved(const char* path, const std::string& resolved);

}  // namespace qz::platform::dir_cache

// The steps of a run that move archives between names: holding the old
// archive, creating the build file, and the commit.  The protocol is written
// down in commit.cpp.
#pragma once

#include <cstdint>

namespace qz {

class DirLocks;

// A changing run: the hold name becomes a second link to the archive (or,
// without hard links, the archive is renamed to it).
void hold_old_archive();
// The build file in the work directory or beside the archive, falling back
// to the current directory.
void create_build_file(DirLocks& locks);
// Puts the finished build file in place of the old archive (or puts the old
// archive back when nothing changed).
void commit_new_archive(DirLocks& locks);

}  // namespace qz

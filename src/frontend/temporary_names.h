// The temporary names of a changing run, the leftovers a crashed run may
// have left at them, and the directory locks that keep two runs apart.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "shared/run_state.h"  // kHoldName, kBuildName

namespace qz {

// True when both paths name the same directory entry (not merely the same
// file through two links).
bool same_name(const std::string& a, const std::string& b);

// A leftover at the hold name: removed when it is just a second link to the
// archive, otherwise (it may be the only copy of an archive, or a planted
// symbolic link) moved aside to a free numbered name with a notice.
void clear_leftover_hold(const std::string& hold_path, const std::string& archive_name);
// A leftover at a build name.  While this run holds the lock of its
// directory, no live run is using the name, and the archive's own name
// always holds the archive: a regular file there is a dead run's build file
// and is removed.  Anything else, and anything in a directory without the
// lock, is moved aside the same way as at the hold name.  False when
// something is there that can be neither removed nor moved.
bool clear_leftover(const std::string& path, bool directory_locked);

// Exclusive locks on the directories that hold a run's temporary names,
// taken in one fixed order (by full path) so that two runs cannot deadlock.
// Held until the object goes away or the process ends.
class DirLocks {
 public:
  DirLocks() = default;
  DirLocks(const DirLocks&) = delete;
  DirLocks& operator=(const DirLocks&) = delete;
  ~DirLocks();

  // Locks every directory, waiting for another run when needed.
  void take(const std::vector<std::string>& directories);
  // Locks one more directory without waiting; false when another run holds it.
  bool take_now(const std::string& directory);
  // True when this object holds the lock of the directory.
  bool holds_lock_on(const std::string& directory) const;

 private:
  bool holds(const std::string& full) const;
  std::vector<std::pair<std::string, int>> held_;  // full path, lock handle
};

}  // namespace qz

// Exclusive locks on directories, so that two changing runs never share the
// temporary names of one directory: the second waits for the first.
//
// The lock is taken on the directory itself (no lock file is created, so
// nothing can be collected into an archive or left behind), and it goes away
// with the process however the process ends.
#pragma once

namespace qz::platform {

inline constexpr int kLockUnsupported = -1;  // no locking here: go on without
inline constexpr int kLockBusy = -2;         // another process holds it

// Locks the directory (an empty path is the current directory).  With
// `wait`, blocks until the lock is free (an interruption still ends the
// wait through the break handler).  Returns a handle for unlock_directory,
// or one of the two codes above.
int lock_directory(const char* directory, bool wait);
void unlock_directory(int handle);

// A temporary file that a run keeps beside the file it replaces carries a
// lock of its own for as long as the run may still need it, so that a
// leftover of a dead run can be told from the file of a live one.
// lock_file_now locks an open handle without waiting; false when another
// process holds it (true where the file system has no such locks).
bool lock_file_now(int handle);
// Removes the regular file at the path when its lock could be taken, so
// that no live process holds it (it is a dead run's leftover); false when it
// is in use, is no regular file, its file system has no locks to tell, or
// it cannot be removed.
bool remove_unlocked_leftover(const char* path);

// What is at a path, without following a symbolic link at its last
// component (the path is resolved without regard to case first).
enum class NameKind { absent, regular, symbolic_link, other };
NameKind name_kind(const char* path);

}  // namespace qz::platform

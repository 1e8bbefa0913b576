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

// What is at a path, without following a symbolic link at its last
// component (the path is resolved without regard to case first).
enum class NameKind { absent, regular, symbolic_link, other };
NameKind name_kind(const char* path);

}  // namespace qz::platform

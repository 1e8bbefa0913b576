// Exclusive locks on directories, and what kind of thing a name is.
#include "platform/lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dir_cache.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/sys_io.h"

namespace qz::platform {

// Takes flock locks that belong to an open descriptor, so the handle returned is the lock itself
// and closing it is the release. lock_directory can wait, and polls for a break before each
// attempt because a signal ends flock with EINTR. File locks are tried without waiting, and
// remove_unlocked_leftover deletes only while it holds one. name_kind takes no lock and just
// classifies a name.
int lock_directory(const char* directory, bool wait) {
  std::string path = (directory == nullptr || *directory == '\0') ? "." : resolve_path(directory);
  int fd = sys::open_file(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return kLockUnsupported;
  for (;;) {
    poll_break();
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return fd;
    if (errno == EINTR) continue;  // a break: poll_break runs the handler
    // Saved first, since closing the descriptor may overwrite errno.
    int error = errno;
    sys::close_file(fd);
    return error == EWOULDBLOCK ? kLockBusy : kLockUnsupported;
  }
}

void unlock_directory(int handle) {
  if (handle >= 0) sys::close_file(handle);  // closing drops the lock
}

namespace {

// The callers differ on unsupported: lock_file_now lets the run go on, while
// remove_unlocked_leftover keeps the file, as nothing shows that its owner is gone.
enum class FileLock { taken, busy, unsupported };

FileLock lock_file(int handle) {
  poll_break();
  int rc;
  do {
    rc = ::flock(handle, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return FileLock::taken;
  return errno == EWOULDBLOCK ? FileLock::busy : FileLock::unsupported;
}

}  // namespace

bool lock_file_now(int handle) { return lock_file(handle) != FileLock::busy; }

bool remove_unlocked_leftover(const char* path) {
  const std::string real = dir_cache::resolve(path);
  // O_NOFOLLOW makes a symbolic link fail here, and O_NONBLOCK keeps a FIFO from stalling the open
  // before S_ISREG refuses it.
  const int fd = sys::open_file(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat held {}, named {};
  // Only while the lock is ours, and only the very file that was opened
  // under the name, goes.
  bool removed = fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && lock_file(fd) == FileLock::taken &&
                 ::lstat(real.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
                 ::unlink(real.c_str()) == 0;
  if (removed) dir_cache::note_removed(real, false);
  sys::close_file(fd);
  return removed;
}

NameKind name_kind(const char* path) {
  std::string resolved = resolve_path(path);
  struct stat st {};
  poll_break();
  if (::lstat(resolved.c_str(), &st) != 0) return NameKind::absent;
  if (S_ISLNK(st.st_mode)) return NameKind::symbolic_link;
  if (S_ISREG(st.st_mode)) return NameKind::regular;
  return NameKind::other;
}

}  // namespace qz::platform

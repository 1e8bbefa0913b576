#include "platform/lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <string>

#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/sys_io.h"

namespace qz::platform {

int lock_directory(const char* directory, bool wait) {
  std::string path = (directory == nullptr || *directory == '\0') ? "." : resolve_path(directory);
  int fd = sys::open_file(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return kLockUnsupported;
  for (;;) {
    poll_break();
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return fd;
    if (errno == EINTR) continue;  // a break: poll_break runs the handler
    int error = errno;
    sys::close_file(fd);
    return error == EWOULDBLOCK ? kLockBusy : kLockUnsupported;
  }
}

void unlock_directory(int handle) {
  if (handle >= 0) sys::close_file(handle);  // closing drops the lock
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

// The thin layer over the system's file calls, retried on interruption.
#include "platform/sys_io.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/interrupt.h"

namespace qz::platform::sys {

// Reads, writes, seeks, opens and closes call poll_break before the system call, and the retry
// loops call it again on each pass, so a signal that ends a call with EINTR is noticed before the
// repeat. Failures of these calls return -1 or false and leave errno for the caller.
long read_some(int fd, void* data, size_t size) {
  for (;;) {
    poll_break();
    ssize_t n = ::read(fd, data, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    poll_break();
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // a device that takes nothing would loop for ever
      errno = EIO;
      return false;
    }
    // A short write moves on: when 4 of 10 bytes are taken, the next pass offers the remaining 6.
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Offset 0 with length 0 covers the file through to its end.
void start_write_back(int fd) { (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

int64_t seek(int fd, int64_t offset, int whence) {
  poll_break();
  return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), whence));
}

int open_file(const char* path, int flags, unsigned mode) {
  for (;;) {
    poll_break();
    int fd = ::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

bool close_file(int fd) {
  poll_break();
  // No retry here: the number may already belong to a file opened by another thread.
  int rc = ::close(fd);
  return rc == 0 || errno == EINTR;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the substr below would give an empty string.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace qz::platform::sys

// The identity of a file from its status.  Private to the platform layer.
#pragma once

#include <sys/stat.h>

#include "platform/stream.h"

namespace qz::platform {

inline int64_t nanoseconds_of(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline FileIdentity identity_of(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  id.modified_ns = nanoseconds_of(st.st_mtim);
  id.changed_ns = nanoseconds_of(st.st_ctim);
  return id;
}

}  // namespace qz::platform

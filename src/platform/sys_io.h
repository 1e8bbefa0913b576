// System calls wrapped the way every platform file needs them: a pending
// interruption is noticed first, and EINTR is retried (after giving the
// break handler its chance).  Private to the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qz::platform::sys {

// read(2) retried on EINTR; bytes read, 0 at end, -1 on error.
long read_some(int fd, void* data, size_t size);
// write(2) until all is written; false on any failure (errno is kept).
bool write_all(int fd, const void* data, size_t size);
// Starts writing the file's dirty pages to the disk without waiting for
// them, so that a later fsync has less left to do.  Only a hint: nothing is
// reported, and fsync still reports any failure of these writes.
void start_write_back(int fd);
// lseek(2); -1 on error.
int64_t seek(int fd, int64_t offset, int whence);
// open(2) retried on EINTR; -1 on error.
int open_file(const char* path, int flags, unsigned mode = 0);
// close(2); EINTR counts as closed (the descriptor is gone either way).
bool close_file(int fd);
// The directory that holds a path, as the system names it: "." for a bare
// name, "/" for a name at the root.
std::string directory_of(const std::string& path);

}  // namespace qz::platform::sys

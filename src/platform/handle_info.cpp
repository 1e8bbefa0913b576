// What a handle tells about its file (size, DOS date and time, identity),
// and its attributes set through it.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/attributes.h"
#include "platform/dos_stamp.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/interrupt.h"

namespace qz::platform {

uint32_t get_handle_dos_time(int handle) {
  poll_break();
  struct stat st {};
  if (fstat(handle, &st) != 0) return time_to_dos_time(0);
  return time_to_dos_time(st.st_mtime);
}

bool set_handle_dos_time(int handle, uint32_t dos_time) {
  poll_break();
  struct timespec times[2] {};
  times[0].tv_nsec = UTIME_OMIT;  // DOS keeps only the time of the last write
  times[1].tv_sec = dos_time_to_system_time(dos_time);
  times[1].tv_nsec = 0;
  return futimens(handle, times) == 0;
}

uint64_t handle_file_size(int handle) {
  poll_break();
  struct stat st {};
  if (fstat(handle, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool handle_identity(int handle, FileIdentity& identity) {
  poll_break();
  struct stat st {};
  if (fstat(handle, &st) != 0) return false;
  identity = identity_of(st);
  return true;
}

bool set_handle_attributes(int handle, uint8_t attribute) {
  poll_break();
  struct stat st {};
  if (fstat(handle, &st) != 0) return false;
  const mode_t mode = mode_with_attribute(st.st_mode, attribute);
  if (mode == (st.st_mode & 07777)) return true;
  return fchmod(handle, mode) == 0;
}

}  // namespace qz::platform

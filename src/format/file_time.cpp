// The time of an open file in the seconds since 1970 that headers and the
// rest of the program use; the handle itself holds a DOS stamp.
#include "format/entry_header.h"
#include "platform/dos_stamp.h"
#include "platform/files.h"
#include "platform/stream.h"

namespace qz {

int32_t get_file_time(platform::Stream* stream) {
  return dos_time_to_time(platform::get_handle_dos_time(stream->handle()));
}

// The buffered bytes go first: a write after the time is set would give the
// file the time of that write.
void set_file_time(platform::Stream* stream, int32_t time) {
  const uint32_t stamp = time_to_dos_time(time);
  stream->flush();
  platform::set_handle_dos_time(stream->handle(), stamp);
}

}  // namespace qz

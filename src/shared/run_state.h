// The state of the current archive run, which the clean-up of a fatal error
// relies on.  Each stream is either null or open: it is set the moment its
// open returns and cleared the moment it is closed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/stream.h"

namespace qz {

// The two temporary names of a changing run, in the archive's directory
// (the build name also in the work directory).  The walk never collects
// files of these names: they are the driver's own.
inline constexpr const char* kHoldName = "QZTMP)1(.ECS";   // the old archive
inline constexpr const char* kBuildName = "QZTMP)2(.ECS";  // the new archive

struct RunState {
  std::string hold_path;   // the old archive during a changing run
  std::string build_path;  // the new archive being written
  platform::Stream* archive_stream = nullptr;
  platform::Stream* build_stream = nullptr;
  platform::Stream* file_stream = nullptr;  // file being extracted, printed or added
  std::string output_path;  // destination of the entry E is writing
  uint16_t changed_count = 0;
  uint32_t first_header_offset = 0;
  int32_t newest_time = 0;
  bool broken = false;
  bool opened_old_archive = false;  // this changing run holds an old archive
  bool copy_across_begun = false;   // build_path is the only complete copy
  bool hold_is_link = false;  // hold_path is a second name of the archive, not a rename
  std::string copy_path;      // the copy across: the new archive beside the old
  platform::Stream* copy_stream = nullptr;
};

extern RunState g_run;

// Closes the file being extracted, printed or added.  Its slot is cleared
// first, so a fatal error inside the close does not close it again.
void close_file_stream();

}  // namespace qz

// The newest entry time, and the archive stamped with it under option t.
#include "ops/archive_time.h"

#include "format/entry_header.h"
#include "shared/run_state.h"
#include "shared/settings.h"

namespace qz {

void note_entry_time(const EntryHeader& entry) {
  if (entry.time > g_run.newest_time) g_run.newest_time = entry.time;
}

void stamp_archive(platform::Stream* stream) {
  if (g_settings.archive_time != 0) set_file_time(stream, g_run.newest_time);
}

}  // namespace qz

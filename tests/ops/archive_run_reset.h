// The end of a test that ran archive entries through the operations: the
// helpers decoding ahead stop before the archive they read is closed, and
// the program-wide state starts afresh for the next test.
#pragma once

#include "format/entry_header.h"
#include "ops/decode_ahead.h"
#include "platform/stream.h"
#include "shared/run_state.h"
#include "shared/settings.h"

namespace qz::test {

inline void end_archive_run() {
  stop_decoding_ahead();
  if (g_run.archive_stream != nullptr) platform::close_stream(g_run.archive_stream);
  g_run = RunState{};
  g_settings = Settings{};
  g_entry = EntryHeader{};
}

}  // namespace qz::test

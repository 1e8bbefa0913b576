// The state of the current archive run.
#include "shared/run_state.h"

namespace qz {

RunState g_run;

void close_file_stream() {
  platform::Stream* file = g_run.file_stream;
  g_run.file_stream = nullptr;
  platform::close_stream(file);
}

}  // namespace qz

#include "frontend/usage.h"

#include "format/builtin_block.h"
#include "platform/process.h"
#include "platform/stream.h"

namespace qz {

void show_usage() {
  platform::Stream& out = platform::std_out();
  decode_block(&out, kUsageBlock);
  out.flush();
  platform::exit_process(2);
}

}  // namespace qz

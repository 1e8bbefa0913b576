// The usage text, the help and the version.
#include "frontend/usage.h"

#include "format/builtin_block.h"
#include "platform/process.h"
#include "platform/stream.h"

namespace qz {

namespace {

// Both callers end here and differ only in the status; the text is unpacked from its block
// straight into standard output and flushed before the exit, since control never returns.
[[noreturn]] void print_usage_and_exit(int status) {
  platform::Stream& out = platform::std_out();
  decode_block(&out, kUsageBlock);
  out.flush();
  platform::exit_process(status);
}

}  // namespace

void show_usage() { print_usage_and_exit(2); }

void show_help() { print_usage_and_exit(0); }

void show_version() {
  platform::Stream& out = platform::std_out();
  out.print("qz %s\n", QZ_VERSION);
  out.flush();
  platform::exit_process(0);
}

}  // namespace qz

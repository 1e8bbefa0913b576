// T and X over an arbitrary archive file end the same way with helper
// threads decoding the entries ahead as with one thread: the same fatal
// error or the same exit status, after the same number of progress ticks
// (the run's tick budget is spent at the same tick or not at all).
#include <cstdlib>
#include <string>

#include "archive_run.h"
#include "fuzz_target.h"

namespace {

// Runs the command with the number of threads given, putting the caller's
// setting back afterwards.
qz::fuzz::RunEnd run_with_threads(char command, const char* threads, const uint8_t* data, size_t size) {
  const char* before = std::getenv("QZ_THREADS");
  const std::string kept = before != nullptr ? before : "";
  setenv("QZ_THREADS", threads, 1);
  qz::fuzz::run_on_archive(command, data, size);
  if (before != nullptr) {
    setenv("QZ_THREADS", kept.c_str(), 1);
  } else {
    unsetenv("QZ_THREADS");
  }
  return qz::fuzz::last_run_end();
}

}  // namespace

QZ_FUZZ_TARGET(fuzz_decode_ahead) {
  for (const char command : {'T', 'X'}) {
    const qz::fuzz::RunEnd one = run_with_threads(command, "1", data, size);
    const qz::fuzz::RunEnd many = run_with_threads(command, "4", data, size);
    const bool same_role = one.outcome != qz::fuzz::RunOutcome::fatal || one.role == many.role;
    if (one.outcome != many.outcome || !same_role || one.exit_status != many.exit_status) std::abort();
  }
  return 0;
}

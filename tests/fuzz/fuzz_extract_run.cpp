// A whole X run over an arbitrary archive file: every stored path made
// safe below the base directory, its directories made, the data decoded
// into real files.  A file outside the base directory ends the process.
#include "archive_run.h"
#include "fuzz_target.h"

QZ_FUZZ_TARGET(fuzz_extract_run) {
  qz::fuzz::run_on_archive('X', data, size);
  return 0;
}

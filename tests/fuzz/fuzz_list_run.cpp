// A whole V run (the listing with paths) over an arbitrary archive file:
// names, sizes, ratios, methods and times of every header as printed.
#include "archive_run.h"
#include "fuzz_target.h"

QZ_FUZZ_TARGET(fuzz_list_run) {
  qz::fuzz::run_on_archive('V', data, size);
  return 0;
}

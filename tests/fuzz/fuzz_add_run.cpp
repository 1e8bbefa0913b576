// A whole A run over an arbitrary archive file: every entry copied (or
// replaced by the file of its name) into the new archive, the files on
// disk compressed and added, and the new archive put in place.
#include "archive_run.h"
#include "fuzz_target.h"

QZ_FUZZ_TARGET(fuzz_add_run) {
  qz::fuzz::run_on_archive('A', data, size);
  return 0;
}

// A whole U run over an arbitrary archive file: each entry's time compared
// with the file of its name on disk, older entries replaced, the others
// copied, the files no entry matched added.
#include "archive_run.h"
#include "fuzz_target.h"

QZ_FUZZ_TARGET(fuzz_update_run) {
  qz::fuzz::run_on_archive('U', data, size);
  return 0;
}

// A whole D run over an arbitrary archive file: the old archive held, some
// entries dropped and every other header and its data copied into the new
// archive, which then replaces the old one.
#include "archive_run.h"
#include "fuzz_target.h"

QZ_FUZZ_TARGET(fuzz_delete_run) {
  qz::fuzz::run_on_archive('D', data, size);
  return 0;
}

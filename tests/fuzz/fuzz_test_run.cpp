// A whole T run over an arbitrary archive file: the driver finds the
// archive, walks its headers, decodes or copies every entry, checks each
// CRC and looks for a seal at the end.
#include "archive_run.h"
#include "fuzz_target.h"

QZ_FUZZ_TARGET(fuzz_test_run) {
  qz::fuzz::run_on_archive('T', data, size);
  return 0;
}

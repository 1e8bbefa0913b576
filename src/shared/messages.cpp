// The catalogue of fixed texts.
#include "shared/messages.h"

namespace qz {

// Each enumerator has its own case and there is no default, so a compiler that warns about
// unhandled enumerators will point at a Fatal added without a text. The results are string
// literals: they stay valid for the whole run and must not be freed.
const char* fatal_text(Fatal message) {
  switch (message) {
    case Fatal::missing_archive_name: return "No archive name given";
    case Fatal::missing_file_names: return "No file names given";
    case Fatal::no_archive: return "Archive not found";
    case Fatal::temporary_file: return "Cannot create the temporary file";
    case Fatal::duplicate_name: return "Two files would be stored under one name";
    case Fatal::path_too_long: return "Path too long";
    case Fatal::file_not_found: return "File not found";
    case Fatal::cannot_create: return "Cannot create";
    case Fatal::read_error: return "Read error";
    case Fatal::write_failure: return "Write failure";
    case Fatal::out_of_memory: return "Out of memory";
    case Fatal::abort: return "Aborted";
    case Fatal::cannot_make_directory: return "Cannot make directory";
    case Fatal::read_only: return "Read-only or cannot be removed";
    case Fatal::kept_archive: return "The new archive was kept as %s";
    case Fatal::broken_archive: return "Broken archive";
    case Fatal::name_too_long: return "Name too long for the header level";
    case Fatal::file_too_large: return "File too large for the format (4 GiB or more)";
    case Fatal::busy: return "Another run is using this directory's temporary files";
    // Empty rather than null, because default_fatal passes the result straight to a %s conversion.
    case Fatal::closed_output: return "";
  }
  // Reached only by a value outside the enumerators, such as a cast integer; the result is
  // therefore never null.
  return "Fatal error";
}

}  // namespace qz

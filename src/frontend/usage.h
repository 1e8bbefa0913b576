// The usage text: printed for option "?" and for a command line with
// neither command nor archive.
#pragma once

namespace qz {

// Writes the usage text to standard output and ends the process with
// status 2.
[[noreturn]] void show_usage();

}  // namespace qz

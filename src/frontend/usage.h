// The usage text: printed for option "?" and for a command line with
// neither command nor archive.
#pragma once

namespace qz {

// Writes the usage text to standard output and ends the process with
// status 2.
[[noreturn]] void show_usage();

// The two long options of the command line: the usage text asked for by
// name (status 0) and the program's name and version (status 0).
[[noreturn]] void show_help();
[[noreturn]] void show_version();

}  // namespace qz

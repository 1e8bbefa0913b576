// The program's entry point: reads the environment and the command line and
// runs the archives.  It ends the process through the platform's exit (exit
// handlers run, streams are flushed) with the run's exit status, so it does
// not return.
#pragma once

namespace qz {

[[noreturn]] int run_program(int argc, char** argv);

// True only when the handle is the console (a file, a pipe or the null
// device is not).
bool is_console(int handle);

}  // namespace qz

// The program's entry point: reads the environment and the command line and
// runs the archives; returns the exit status.
#pragma once

namespace qz {

int run_program(int argc, char** argv);

}  // namespace qz

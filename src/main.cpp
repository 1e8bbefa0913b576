// The program: everything happens in run_program.
#include "frontend/entry_point.h"

int main(int argc, char** argv) { return qz::run_program(argc, argv); }

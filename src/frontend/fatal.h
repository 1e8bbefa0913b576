// The fatal path and interruption.  Every abnormal end goes through one
// routine that undoes the current run from the state in g_run (see
// fatal.cpp), writes one message line and exits.
#pragma once

namespace qz {

// First thing at start-up: a break (Ctrl-C, SIGINT, SIGTERM, SIGHUP) runs
// on_interrupt; break checking is switched on and restored at exit.
void install_interrupts();
// Installs the clean-up routine as the fatal handler, and the current
// entry's path as the name behind the file stream.
void install_fatal_handler();
// The break handler: the abort message through the fatal routine.
[[noreturn]] void on_interrupt();
// From now on every break is ignored (the copy across cannot be cut short).
void ignore_interrupts();

}  // namespace qz

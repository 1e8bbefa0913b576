// Interruption in the DOS "break checking" model.
//
// SIGINT, SIGTERM and SIGHUP only set a flag (the signal handler does nothing
// else).  While break checking is on, every platform call that reaches the
// operating system, and poll_break(), notices the flag and calls the break
// handler from the main flow, which does the clean-up and never returns.
// With checking off the flag waits; ignore_breaks() discards it for good.
#pragma once

namespace qz::platform {

using BreakHandler = void (*)();

// Installs the signal handlers and the function called on a break.  A
// signal the process inherited as ignored (nohup, a background job) stays
// ignored.
void install_break_handler(BreakHandler handler);
// Break checking state (on or off); returns the previous state.
bool set_break_checking(bool on);
bool break_checking();
// Ignore every further interruption for the rest of the process.
void ignore_breaks();
// Called by platform calls (and by long loops): runs the handler when an
// interruption is pending and checking is on.
void poll_break();
// True when an interruption arrived (whether or not it was handled).
bool break_pending();
// Forgets a pending interruption (tests, and a handler that carries on).
void discard_break();

}  // namespace qz::platform

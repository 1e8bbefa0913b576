// Process-level services: exit handlers, process exit and memory.
#pragma once

#include <cstddef>

namespace qz::platform {

// Registers a handler run at process exit, in reverse order of registration.
void register_exit_handler(void (*handler)());
// Registers a routine that asks helper threads to stop and waits for them.
// Helpers may read streams of the main thread, so the clean-up of a fatal
// error runs these routines before it closes any stream, and exit_process
// runs them before the exit handlers.  Each runs once.
void register_helper_stop(void (*stop)());
void stop_helpers();
// Runs the exit handlers, flushes and closes every open stream, and ends the
// process with the status.
[[noreturn]] void exit_process(int status);

// The size of the largest free memory block.  Ample on this platform; tests
// set a limit to exercise the small-memory path of the encoder set-up.
size_t largest_free_block();
void set_largest_free_block_for_tests(size_t bytes);  // 0 restores "ample"

}  // namespace qz::platform

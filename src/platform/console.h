// The console: the controlling terminal, device tests and one-key answers.
#pragma once

namespace qz::platform {

// True only when the handle is a terminal (the console); a file, pipe or
// /dev/null is not.
bool is_console_handle(int handle);
// True when the handle is any character device: a terminal, the null
// device, a printer.  Files and pipes are not.
bool is_character_device(int handle);

// Discards type-ahead and reads one key from the controlling terminal without
// echo.  Returns the key's code, or -1 when there is no terminal or it
// reached end of input (callers treat -1 like Ctrl-C, code 3).
int read_key();

// The switch character of this platform: '-'.
char switch_character();

// The value of an environment variable, or null.
const char* get_environment(const char* name);

}  // namespace qz::platform

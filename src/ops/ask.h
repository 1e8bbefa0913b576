// The one console question primitive, shared by the front end and the
// operations.
#pragma once

namespace qz {

// Discards type-ahead and reads keys from the console (without echo) until
// one is Y or N in either case; Ctrl-C, or no console to ask, is the fatal
// abort.  The letter is echoed to the error stream and returned upper-case.
char ask_yes_no();

}  // namespace qz

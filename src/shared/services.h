// The two services that every layer calls: the fatal-error routine and the
// progress tick.  The front end installs the real fatal handler (clean-up and
// exit); the per-file display installs the real tick.  Tests may install
// their own (a fatal handler that throws, for example).
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/messages.h"

namespace qz {

namespace platform { class Stream; }

// Ends the process through the installed handler; never returns.  `name` is
// the file concerned, or null.
[[noreturn]] void fatal_error(Fatal message, const char* name = nullptr);
// fatal_error with the name of the file behind the stream: the hold path for
// the archive stream, the build path for the build stream, the current
// entry's path for the file stream, none for any other stream.
[[noreturn]] void fatal_stream_error(Fatal message, const platform::Stream* stream);

// One unit of work done on the current file (the byte is the mark to draw).
void progress_tick(uint8_t mark);

// Allocation that never returns empty-handed: out of memory is fatal.
void* checked_alloc(size_t size);
char* checked_strdup(const char* text);

using FatalHandler = void (*)(Fatal message, const char* name);  // must not return
using TickHandler = void (*)(uint8_t mark);
// The handler of the current entry's path for fatal_stream_error.
using EntryPathSource = const char* (*)();

void set_fatal_handler(FatalHandler handler);
// A handler for the calling thread alone, taken before the installed one
// (null: none).  A helper thread that runs code which may meet a fatal
// condition installs one that throws, so that its job ends there and the
// main thread, which does the same work again, is the one that stops.
void set_thread_fatal_handler(FatalHandler handler);
void set_tick_handler(TickHandler handler);
// The handler now installed (to put it back after a silent job).
TickHandler tick_handler();
void set_entry_path_source(EntryPathSource source);

}  // namespace qz

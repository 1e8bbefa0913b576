// The fatal-error routine, the progress tick and checked allocation.
#include "shared/services.h"

#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/stream.h"
#include "shared/run_state.h"

namespace qz {
namespace {

void default_fatal(Fatal message, const char* name) {
  platform::Stream& err = platform::std_err();
  err.print("%s", fatal_text(message));
  if (name != nullptr) err.print(" : %s", name);
  err.print("\n");
  // Status 3 sets kept_archive apart from the other fatal messages, which end with 2.
  platform::exit_process(message == Fatal::kept_archive ? 3 : 2);
}

void no_tick(uint8_t) {}
const char* no_entry_path() { return nullptr; }

FatalHandler g_fatal_handler = default_fatal;
TickHandler g_tick_handler = no_tick;
EntryPathSource g_entry_path = no_entry_path;
thread_local FatalHandler t_fatal_handler = nullptr;

}  // namespace

// Null puts the default back, so g_fatal_handler is never null and fatal_error calls it unchecked.
void set_fatal_handler(FatalHandler handler) { g_fatal_handler = handler ? handler : default_fatal; }
void set_thread_fatal_handler(FatalHandler handler) { t_fatal_handler = handler; }
void set_tick_handler(TickHandler handler) { g_tick_handler = handler ? handler : no_tick; }
TickHandler tick_handler() { return g_tick_handler; }
void set_entry_path_source(EntryPathSource source) { g_entry_path = source ? source : no_entry_path; }

void fatal_error(Fatal message, const char* name) {
  // A thread handler that throws leaves here, so the installed one does not run; one that returns
  // falls through to it.
  if (t_fatal_handler != nullptr) t_fatal_handler(message, name);
  g_fatal_handler(message, name);
  std::abort();  // a handler must not return
}

void fatal_stream_error(Fatal message, const platform::Stream* stream) {
  const char* name = nullptr;
  // Without this test a null stream would equal an empty slot: with no archive open, the error
  // would be reported under hold_path.
  if (stream != nullptr) {
    if (stream == g_run.archive_stream) {
      name = g_run.hold_path.c_str();
    } else if (stream == g_run.build_stream) {
      name = g_run.build_path.c_str();
    } else if (stream == g_run.file_stream) {
      // Works only while the slot is set; once close_file_stream has cleared it, the error carries
      // no name.
      name = g_entry_path();
    }
  }
  fatal_error(message, name);
}

void progress_tick(uint8_t mark) { g_tick_handler(mark); }

void* checked_alloc(size_t size) {
  // malloc(0) may return null, which would pass for exhausted memory, so 0 asks for one byte. The
  // caller releases the block with free.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) fatal_error(Fatal::out_of_memory);
  return p;
}

char* checked_strdup(const char* text) {
  // Counts the terminator: "abc" gives 4, and memcpy copies the zero too.
  size_t n = std::strlen(text) + 1;
  char* p = static_cast<char*>(checked_alloc(n));
  std::memcpy(p, text, n);
  return p;
}

}  // namespace qz

// The clean-up of a fatal error.
//
// It works only from the run state: each stream is open or null, and the
// names say what exists.  What it restores, in this order:
//   1. the old archive: with the hold link (the usual case) the archive never
//      left its name, so the link is simply removed; where the hold is a
//      rename (a file system without hard links) it is renamed back, which
//      fails harmlessly once the commit has put a new archive in its place;
//   2. the copy across: its partial file beside the archive is removed, as
//      the old archive is still whole under its name;
//   3. the kept-archive case: the new archive stays at build_path, named in
//      the message, status 3;
//   4. a half-written extracted file (E only) is removed;
//   5. the build file is removed unless the copy across has begun.
// None of these can be interrupted: break checking goes off first.
#include "frontend/fatal.h"

#include <string>

#include "frontend/driver.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "select/names.h"
#include "shared/run_state.h"
#include "shared/services.h"
#include "shared/settings.h"

namespace qz {
namespace {

// The break checking state found at start-up, put back at exit.
struct InterruptState {
  bool checking_at_start = false;
};
InterruptState g_interrupts;

void restore_break_checking() { platform::set_break_checking(g_interrupts.checking_at_start); }

void close_and_clear(platform::Stream*& stream) {
  platform::Stream* open = stream;
  stream = nullptr;
  if (open != nullptr) platform::close_stream(open);
}

void restore_old_archive() {
  RunState& run = g_run;
  if (!g_settings.changes_archive || !run.opened_old_archive) return;
  if (run.hold_is_link) {
    platform::remove_file(run.hold_path.c_str());
  } else {
    platform::rename_file(run.hold_path.c_str(), g_settings.archive_name.c_str());
  }
  run.opened_old_archive = false;
}

void remove_partial_copy() {
  close_and_clear(g_run.copy_stream);
  if (!g_run.copy_path.empty()) platform::remove_file(g_run.copy_path.c_str());
  g_run.copy_path.clear();
}

[[noreturn]] void clean_up_and_exit(Fatal message, const char* name) {
  platform::set_break_checking(false);
  // What the clean-up writes cannot start it over.
  platform::set_output_failure_handler(nullptr);
  // The name may point into the state released below.
  const bool has_name = name != nullptr;
  const std::string shown = has_name ? printable(name) : "";
  RunState& run = g_run;
  platform::Stream& err = platform::std_err();

  // Helpers of the match search read the file being added through its
  // stream: they stop before any stream closes.
  platform::stop_helpers();
  close_and_clear(run.archive_stream);
  restore_old_archive();
  remove_partial_copy();

  if (message == Fatal::kept_archive) {
    close_and_clear(run.build_stream);
    err.print(fatal_text(Fatal::kept_archive), run.build_path.c_str());
    err.print("\n");
    platform::exit_process(3);
  }

  if (run.file_stream != nullptr) {
    close_and_clear(run.file_stream);
    if (g_settings.command == 'E' && !run.output_path.empty()) {
      platform::remove_file(run.output_path.c_str());
    }
  }
  if (run.build_stream != nullptr) {
    close_and_clear(run.build_stream);
    if (!run.copy_across_begun) platform::remove_file(run.build_path.c_str());
  }

  // A reader that went away (a pager quit, "head" has its lines) is no
  // error to tell anyone about: the run just ends.
  if (message != Fatal::closed_output) {
    err.print("%s", fatal_text(message));
    if (has_name) err.print(msg::fatal_name_format, shown.c_str());
    err.print("\n");
  }
  platform::exit_process(2);
}

// Standard output that cannot be written ends the run like any failed write.
void on_output_failure(bool closed_pipe) {
  if (closed_pipe) fatal_error(Fatal::closed_output);
  fatal_error(Fatal::write_failure, msg::standard_output_name);
}

}  // namespace

void install_interrupts() {
  platform::install_break_handler(on_interrupt);
  g_interrupts.checking_at_start = platform::set_break_checking(true);
  platform::register_exit_handler(restore_break_checking);
}

void install_fatal_handler() {
  set_fatal_handler(clean_up_and_exit);
  platform::set_output_failure_handler(on_output_failure);
  set_entry_path_source(current_entry_path);
}

void on_interrupt() {
  platform::set_break_checking(false);  // a second break cannot cut the clean-up short
  fatal_error(Fatal::abort);
}

void ignore_interrupts() { platform::ignore_breaks(); }

}  // namespace qz

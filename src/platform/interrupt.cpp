// Ctrl-C and Ctrl-Break: the handler, ignoring them, and pending breaks.
#include "platform/interrupt.h"

#include <signal.h>

namespace qz::platform {
namespace {

// Everything the break machinery keeps.  The signal handler touches only
// `pending`; the rest is read and written from the main flow.
struct BreakState {
  volatile sig_atomic_t pending = 0;
  bool checking = false;
  bool ignoring = false;
  BreakHandler handler = nullptr;
};

BreakState g_break;

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void note_break(int) { g_break.pending = 1; }

void set_disposition(void (*action)(int), bool keep_ignored) {
  struct sigaction sa {};
  sa.sa_handler = action;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking read must come back with EINTR
  for (int sig : kBreakSignals) {
    struct sigaction old {};
    // A signal ignored when the process started (a background job, a run
    // that must survive hang-up) stays ignored.
    if (keep_ignored && sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

void install_break_handler(BreakHandler handler) {
  g_break.handler = handler;
  if (!g_break.ignoring) set_disposition(note_break, true);
  // A broken pipe is a write error to report, never a silent death.
  signal(SIGPIPE, SIG_IGN);
}

bool set_break_checking(bool on) {
  bool was = g_break.checking;
  g_break.checking = on;
  return was;
}

bool break_checking() { return g_break.checking; }

void ignore_breaks() {
  g_break.checking = false;
  g_break.ignoring = true;
  set_disposition(SIG_IGN, false);
  g_break.pending = 0;
}

void poll_break() {
  if (!g_break.pending || !g_break.checking || g_break.ignoring) return;
  // Checking goes off first, so that a second break during the clean-up the
  // handler does cannot start it over.
  // The flag stays set: break_pending() still reports the break.
  g_break.checking = false;
  if (g_break.handler != nullptr) g_break.handler();
}

bool break_pending() { return g_break.pending != 0; }

void discard_break() { g_break.pending = 0; }

}  // namespace qz::platform

// A whole T run over an arbitrary archive file: the driver finds the
// archive, walks its headers, decodes or copies every entry, checks each
// CRC and looks for a seal at the end.  A fatal error ends the input; the
// run state is then closed and reset as the program's own clean-up would.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "format/entry_header.h"
#include "frontend/driver.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "test_run_target.h"
#include "ops/progress.h"
#include "platform/stream.h"
#include "select/file_args.h"
#include "shared/run_state.h"
#include "shared/settings.h"

namespace qz::fuzz {
namespace {

// The work one input may cause, in progress ticks (each one dictionary of
// output, 2 to 8 KiB).  A header may claim up to 4 GiB, which a decoder
// honours by producing that much even from a few bytes; past this budget
// the input ends as a fatal error would, so that such claims stay cheap
// while every path through them is still taken.
constexpr uint32_t kTickBudget = 512;

struct TickBudget {
  TickHandler shown = nullptr;  // the real progress display
  uint32_t left = 0;
};
TickBudget g_budget;

struct BudgetSpent {};

void counted_tick(uint8_t mark) {
  g_budget.shown(mark);
  if (--g_budget.left == 0) throw BudgetSpent{};
}

// One archive file per process, rewritten for every input; /dev/shm keeps
// it off the disk where there is one.
std::string archive_path() {
  std::FILE* probe = std::fopen("/dev/shm/.qz_fuzz_probe", "wb");
  std::string dir = probe != nullptr ? "/dev/shm" : "/tmp";
  if (probe != nullptr) {
    std::fclose(probe);
    std::remove("/dev/shm/.qz_fuzz_probe");
  }
  return dir + "/qz_fuzz_" + std::to_string(getpid()) + ".ECS";
}

bool write_archive(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void close_if_open(platform::Stream*& stream) {
  platform::Stream* open = stream;
  stream = nullptr;
  if (open != nullptr) platform::close_stream(open);
}

// Back to the state of a fresh process: the T command on one archive,
// every entry selected.
void start_test_run(const std::string& path) {
  g_settings = Settings{};
  g_settings.command = 'T';
  g_settings.arg_state = 0;
  g_settings.archive_name = path;
  g_run = RunState{};
  g_entry = EntryHeader{};
  start_file_args();
  add_file_arg("+", "");
}

// What a fatal error left behind in the middle of the run.
void end_test_run() {
  close_if_open(g_run.archive_stream);
  close_if_open(g_run.file_stream);
  close_if_open(g_run.build_stream);
  // An entry's path belongs to the entry loop, which the error cut short.
  std::free(g_entry.path);
  g_entry.path = nullptr;
  g_entry.name = nullptr;
}

}  // namespace

TestRunOutcome run_test_archive(const uint8_t* data, size_t size) {
  static const std::string path = archive_path();
  use_throwing_fatal_handler();
  install_progress();
  g_budget.shown = tick_handler();
  g_budget.left = kTickBudget;
  set_tick_handler(counted_tick);
  if (!write_archive(path, data, size)) std::abort();
  start_test_run(path);
  TestRunOutcome outcome = TestRunOutcome::clean;
  try {
    run_archives();
    if (g_settings.exit_status != 0) outcome = TestRunOutcome::trouble;
  } catch (const FatalEnd&) {
    // A broken archive, a read error or out of memory: the run ends here.
    outcome = TestRunOutcome::fatal;
  } catch (const BudgetSpent&) {
    outcome = TestRunOutcome::budget_spent;
  }
  end_test_run();
  std::remove(path.c_str());
  return outcome;
}

}  // namespace qz::fuzz

QZ_FUZZ_TARGET(fuzz_test_run) {
  qz::fuzz::run_test_archive(data, size);
  return 0;
}

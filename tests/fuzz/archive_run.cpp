// A whole run of the driver over an arbitrary archive file.  The state of a
// fresh process is set up for every input; a fatal error ends the input and
// the run state is then closed as the program's own clean-up would.
#include "archive_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "format/entry_header.h"
#include "frontend/driver.h"
#include "fuzz_support.h"
#include "ops/decode_ahead.h"
#include "ops/progress.h"
#include "platform/stream.h"
#include "select/file_args.h"
#include "shared/run_state.h"
#include "shared/settings.h"

namespace qz::fuzz {
namespace {

namespace fs = std::filesystem;

// The work one input may cause, in progress ticks (each one dictionary of
// output, 2 to 8 KiB).  A header may claim up to 4 GiB, and stored data is
// copied in full whatever it holds; past this budget the input ends as a
// fatal error would, so that such claims stay cheap while every path
// through them is still taken.
constexpr uint32_t kTickBudget = 512;

struct TickBudget {
  TickHandler shown = nullptr;  // the real progress display
  uint32_t left = 0;
};
TickBudget g_budget;

struct BudgetSpent {};

RunEnd g_last_end;

void counted_tick(uint8_t mark) {
  g_budget.shown(mark);
  if (--g_budget.left == 0) throw BudgetSpent{};
}

// One scratch tree per process: the archive, and the base directory of X
// a few levels down, so that a name climbing out of it lands where the
// check below sees it.  /dev/shm keeps it off the disk where there is one.
class Scratch {
 public:
  Scratch() {
    std::error_code ec;
    const fs::path top = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    root = top / ("qz_fuzz_" + std::to_string(getpid()));
    archive = root / "FUZZ.ECS";
    base = root / "a" / "b" / "c" / "out" / "";
    base_text = base.string();
    fs::create_directories(base);
    // The files A and U add: one new name, and names the seeds' entries
    // carry, so that U replaces some of them.
    sources = root / "in" / "";
    sources_text = sources.string();
    fs::create_directories(sources);
    for (const char* name : {"NEW.TXT", "TEXT.QZ5", "TEXT.QZ1"}) {
      std::FILE* f = std::fopen((sources / name).c_str(), "wb");
      if (f == nullptr) std::abort();
      std::fprintf(f, "%s: a file on disk, added over the fuzzed archive's entries, %s\n", name, name);
      std::fclose(f);
    }
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  fs::path root;
  fs::path archive;
  fs::path base;  // with a trailing '/'
  std::string base_text;  // the file argument keeps it by reference
  fs::path sources;       // what A and U add, with a trailing '/'
  std::string sources_text;
};

const Scratch& scratch() {
  static const Scratch s;
  return s;
}

bool write_archive(const fs::path& path, const uint8_t* data, size_t size) {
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

// Back to the state of a fresh process with the command line
// "<command> FUZZ.ECS [base/] +" ("D FUZZ.ECS *.QZ1", "A FUZZ.ECS in/ *.*")
// and no questions.
void start_run(char command, const std::string& archive, const std::string& base, const std::string& sources) {
  g_settings = Settings{};
  g_settings.command = command;
  g_settings.arg_state = 0;
  g_settings.archive_name = archive;
  g_settings.no_query = 1;
  if (command == 'X') {
    g_settings.command = 'E';
    g_settings.with_paths = 1;
  }
  g_run = RunState{};
  g_entry = EntryHeader{};
  start_file_args();
  g_settings.base_dir = command == 'X' ? base.c_str() : "";
  if (command == 'D') {
    // Some entries deleted, the rest copied into the new archive.
    g_settings.changes_archive = true;
    add_file_arg("*.QZ1", g_settings.base_dir);
  } else if (command == 'A' || command == 'U') {
    // Every entry copied or replaced, the files on disk added.
    g_settings.changes_archive = true;
    g_settings.base_dir = sources.c_str();
    add_file_arg("*.*", g_settings.base_dir);
  } else {
    add_file_arg("+", g_settings.base_dir);
  }
}

// What a fatal error left behind in the middle of the run.
void end_run() {
  // Helpers decoding ahead read the archive: they stop before it closes,
  // as the program's own clean-up stops them.
  stop_decoding_ahead();
  close_if_open(g_run.archive_stream);
  close_if_open(g_run.file_stream);
  close_if_open(g_run.build_stream);
  // An entry's path belongs to the entry loop, which the error cut short.
  std::free(g_entry.path);
  g_entry.path = nullptr;
  g_entry.name = nullptr;
}

// Everything X wrote must lie below the base directory.  What D leaves
// beside the archive (the temporary names a fatal error, which skipped the
// program's clean-up, did not remove) goes.
void check_nothing_escaped(const Scratch& s, char command) {
  const std::string& base = s.base_text;
  if (command == 'D' || command == 'A' || command == 'U') {
    for (const auto& item : fs::directory_iterator(s.root)) {
      if (item.path() != s.archive && item.path() != s.root / "a" && item.path() != s.root / "in") {
        fs::remove_all(item.path());
      }
    }
  }
  for (const auto& item : fs::recursive_directory_iterator(s.root)) {
    const bool directory = item.is_directory();
    const std::string name = item.path().string() + (directory ? "/" : "");
    // The archive, anything below the base, and the directories above it.
    const bool allowed = name == s.archive.string() || name.rfind(base, 0) == 0 ||
                         name.rfind(s.sources_text, 0) == 0 || (directory && base.rfind(name, 0) == 0);
    if (!allowed) {
      std::fprintf(stderr, "extracted outside the base directory: %s\n", name.c_str());
      std::abort();
    }
  }
  for (const auto& item : fs::directory_iterator(s.base)) fs::remove_all(item.path());
}

}  // namespace

RunOutcome run_on_archive(char command, const uint8_t* data, size_t size) {
  const Scratch& s = scratch();
  use_throwing_fatal_handler();
  install_progress();
  g_budget.shown = tick_handler();
  g_budget.left = kTickBudget;
  set_tick_handler(counted_tick);
  if (!write_archive(s.archive, data, size)) std::abort();
  start_run(command, s.archive.string(), s.base_text, s.sources_text);
  RunOutcome outcome = RunOutcome::clean;
  g_last_end = RunEnd{};
  try {
    run_archives();
    if (g_settings.exit_status != 0) outcome = RunOutcome::trouble;
  } catch (const FatalEnd& end) {
    // A broken archive, a read error or out of memory: the run ends here.
    outcome = RunOutcome::fatal;
    g_last_end.role = end.role;
  } catch (const BudgetSpent&) {
    outcome = RunOutcome::budget_spent;
  }
  end_run();
  check_nothing_escaped(s, command);
  g_last_end.outcome = outcome;
  g_last_end.exit_status = g_settings.exit_status;
  return outcome;
}

RunEnd last_run_end() { return g_last_end; }

}  // namespace qz::fuzz

// Interruptions at random moments of the changing commands.  Each trial runs
// one command on a copy of an archive of a few hundred small files and some
// large ones, sends SIGINT, SIGTERM or SIGKILL after a random delay, and then
// checks what a user relies on:
//   - the file under the archive's name is byte for byte either the old
//     archive or the new one that an undisturbed run of the same command
//     makes (file times are fixed, so both runs write the same bytes);
//   - a file that M moves is never lost: with the old archive in place every
//     source file is still on disk;
//   - a caught signal cleans up (status 2 and the abort message, no
//     temporary name left); SIGKILL may leave temporary names behind;
//   - the next update succeeds, leaves no temporary name (a leftover may
//     only be moved aside with a notice) and extends the archive it found.
// The trials are seeded; QZ_FAULT_TRIALS and QZ_FAULT_SEED change the number
// and the seed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "add_fixtures.h"
#include "fault_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

constexpr time_t kOldTime = 800000000;  // 1995
constexpr time_t kNewTime = 900000000;  // 1998
constexpr int kSmallFiles = 300;
constexpr int kChangedFiles = 150;      // newer on disk than in the archive
constexpr int kNewFiles = 40;           // on disk only
constexpr size_t kLargeSize = 1100000;
constexpr int kDefaultTrials = 18;      // per command and signal

int env_number(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

std::string small_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%03d.TXT", i);
  return name;
}

// The trees and the old archive, made once per test program.
struct Fixture {
  TempDir base;
  std::string old_archive;           // bytes
  std::vector<std::string> sources;  // names in the new tree
  std::map<char, std::string> reference;
  std::map<char, double> duration;
};

Fixture* g_fixture = nullptr;

void write_at(const TempDir& dir, const std::string& name, const std::string& data, time_t when) {
  dir.write(name, data);
  dir.set_mtime(name, when);
}

Fixture& fixture() {
  if (g_fixture != nullptr) return *g_fixture;
  auto f = std::make_unique<Fixture>();
  TempDir& b = f->base;
  for (int i = 1; i <= kSmallFiles; ++i) {
    size_t size = 200 + static_cast<size_t>(i * 37 % 3000);
    write_at(b, "old/" + small_name(i), varied_text(i, size), kOldTime);
    bool changed = i <= kChangedFiles;
    write_at(b, "new/" + small_name(i), changed ? varied_text(i + 1000, size + 50) : varied_text(i, size),
             changed ? kNewTime : kOldTime);
  }
  for (int i = kSmallFiles + 1; i <= kSmallFiles + kNewFiles; ++i) {
    write_at(b, "new/" + small_name(i), varied_text(i, 500 + i), kNewTime);
  }
  write_at(b, "old/BIG1.TXT", varied_text(7, kLargeSize), kOldTime);
  write_at(b, "new/BIG1.TXT", varied_text(8, kLargeSize), kNewTime);
  write_at(b, "new/BIG2.TXT", varied_text(9, kLargeSize), kNewTime);
  write_at(b, "new/BIG3.BIN", noise(10, 300000), kNewTime);
  f->sources = b.list("new");

  b.make_dir("arc");
  Finished made = run_in({"a", b / "arc/OLD.ECS", "*.*"}, b / "old", b / "make_old");
  if (made.exit_code != 0) throw std::runtime_error("cannot make the old archive: " + made.err);
  f->old_archive = b.read("arc/OLD.ECS");
  g_fixture = f.release();
  return *g_fixture;
}

struct Scenario {
  char command;
  int signal;
};

std::string scenario_name(const ::testing::TestParamInfo<Scenario>& info) {
  const char* sig = info.param.signal == SIGINT ? "Sigint" : info.param.signal == SIGTERM ? "Sigterm" : "Sigkill";
  return std::string(1, info.param.command) + "_" + sig;
}

// One trial's directory: the archive in arc/, the sources in src/ (hard
// links to the shared new tree, so that M can take them away).
struct Trial {
  TempDir dir;
  std::string archive() const { return dir / "arc/A.ECS"; }
  std::string cwd(char command) const { return command == 'M' ? dir / "src" : g_fixture->base / "new"; }
};

std::unique_ptr<Trial> make_trial(char command) {
  Fixture& f = fixture();
  auto t = std::make_unique<Trial>();
  t->dir.write("arc/A.ECS", f.old_archive);
  if (command == 'M') {
    t->dir.make_dir("src");
    for (const std::string& name : f.sources) {
      std::string from = f.base / ("new/" + name), to = t->dir / ("src/" + name);
      if (link(from.c_str(), to.c_str()) != 0) throw std::runtime_error("cannot link " + to);
    }
  }
  return t;
}

std::vector<std::string> command_args(char command, const std::string& archive) {
  switch (command) {
    case 'D': return {"d", archive, "F0*.TXT", "BIG1.TXT"};
    case 'F': return {"f", archive, "*.*"};
    case 'M': return {"m", archive, "*.*"};
    default: return {"u", archive, "*.*"};
  }
}

// The archive an undisturbed run makes, and how long that run takes.
const std::string& reference_for(char command) {
  Fixture& f = fixture();
  auto found = f.reference.find(command);
  if (found != f.reference.end()) return found->second;
  std::unique_ptr<Trial> t = make_trial(command);
  Finished r = run_in(command_args(command, t->archive()), t->cwd(command), t->dir / "log");
  if (r.exit_code != 0) throw std::runtime_error("the undisturbed run failed: " + r.err);
  std::string made = t->dir.read("arc/A.ECS");
  if (made == f.old_archive) throw std::runtime_error("the undisturbed run changed nothing");
  WalkedArchive walked = walk_archive(made);
  if (!walked.well_formed) throw std::runtime_error("the undisturbed run made a malformed archive");
  if (command == 'M') {
    // Every source is in the new archive under its own name, so a source
    // missing from the disk is never lost once the new archive is in place.
    std::vector<std::string> held = paths_of(walked);
    for (const std::string& name : f.sources) {
      if (std::find(held.begin(), held.end(), name) == held.end()) throw std::runtime_error(name + " not moved");
    }
  }
  // A second undisturbed run (on a fresh copy) settles the duration: the
  // first one may pay for cold caches.
  std::unique_ptr<Trial> again = make_trial(command);
  Finished r2 = run_in(command_args(command, again->archive()), again->cwd(command), again->dir / "log");
  if (r2.exit_code != 0 || again->dir.read("arc/A.ECS") != made) throw std::runtime_error("a second run differs");
  f.duration[command] = std::max(r.seconds, r2.seconds);
  return f.reference[command] = made;
}

struct Tally {
  int old_kept = 0;
  int new_placed = 0;
  int aborted = 0;        // status 2 with the abort message
  int completed = 0;      // status 0
  int killed = 0;         // ended by the signal itself
  int moved_aside = 0;    // leftovers the next run moved aside
};

class InterruptTrials : public ::testing::TestWithParam<Scenario> {};

TEST_P(InterruptTrials, TheArchiveIsAlwaysOldOrNewAndTheNextRunCleansUp) {
  const Scenario s = GetParam();
  const std::string& reference = reference_for(s.command);
  Fixture& f = fixture();
  const double duration = f.duration[s.command];
  const int trials = env_number("QZ_FAULT_TRIALS", kDefaultTrials);
  const unsigned seed = static_cast<unsigned>(env_number("QZ_FAULT_SEED", 20261222)) ^
                        static_cast<unsigned>(s.command) << 8 ^ static_cast<unsigned>(s.signal);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> anywhere(0.0, duration * 1.1);
  std::uniform_real_distribution<double> near_end(duration * 0.85, duration * 1.05);
  Tally tally;

  for (int trial = 0; trial < trials; ++trial) {
    // A quarter of the trials aim at the commit at the end of the run.
    const double delay = trial % 4 == 3 ? near_end(random) : anywhere(random);
    SCOPED_TRACE("trial " + std::to_string(trial) + " of seed " + std::to_string(seed) + ", signal after " +
                 std::to_string(delay) + " s of about " + std::to_string(duration) + " s");
    std::unique_ptr<Trial> t = make_trial(s.command);
    const std::string cwd = t->cwd(s.command);
    Finished r = run_with_signal(command_args(s.command, t->archive()), cwd, t->dir / "log", delay, s.signal);
    ASSERT_FALSE(r.timed_out);

    const std::string now = t->dir.read("arc/A.ECS");
    const bool is_old = now == f.old_archive;
    const bool is_new = now == reference;
    const std::string err_tail = r.err.substr(r.err.size() > 400 ? r.err.size() - 400 : 0);
    ASSERT_TRUE(is_old || is_new) << "the archive is neither the old nor the new one; status " << r.exit_code
                                  << ", signal " << r.term_signal << "\n" << err_tail;
    tally.old_kept += is_old;
    tally.new_placed += is_new;

    std::vector<std::string> leftovers = temporary_names_in(t->dir, "arc");
    ASSERT_TRUE(temporary_names_in(f.base, "new").empty()) << "a temporary file in the sources' directory";
    if (s.command == 'M') {
      std::vector<std::string> left = t->dir.list("src");
      // Nothing is taken from the disk before the new archive holds it.
      if (is_old) {
        EXPECT_EQ(left, f.sources) << "M lost files while the old archive stayed";
      }
      for (const std::string& name : left) {
        EXPECT_TRUE(files_equal(t->dir / ("src/" + name), f.base / ("new/" + name))) << name;
      }
      if (r.exit_code == 0) {
        EXPECT_TRUE(left.empty()) << "a finished move left its sources";
      }
    }

    if (r.exit_code == 0) {
      ++tally.completed;
      EXPECT_TRUE(is_new) << "status 0 but the old archive";
      EXPECT_TRUE(leftovers.empty()) << "status 0 left " << leftovers.front();
    } else if (r.exit_code == 2) {
      ++tally.aborted;
      EXPECT_NE(s.signal, SIGKILL);
      EXPECT_NE(r.err.find("Aborted"), std::string::npos) << r.err;
      EXPECT_TRUE(leftovers.empty()) << "the clean-up left " << leftovers.front() << "\n" << r.err;
    } else {
      ASSERT_EQ(r.term_signal, s.signal) << "status " << r.exit_code << "\n" << r.err;
      ++tally.killed;
      if (s.signal != SIGKILL) {
        // Only a signal that comes before the handler is installed may end
        // the process, and then nothing has been touched yet.
        EXPECT_TRUE(is_old);
        EXPECT_TRUE(leftovers.empty()) << leftovers.front();
      }
    }

    // The next run: an update that adds one more file.
    write_at(t->dir, "MARK.TXT", "the next run\n", kNewTime);
    Finished next = run_in({"u", "arc/A.ECS", "MARK.TXT"}, t->dir.path(), t->dir / "next");
    ASSERT_EQ(next.exit_code, 0) << next.err;
    for (const std::string& name : temporary_names_in(t->dir, "arc")) {
      ASSERT_NE(name, "QZTMP)1(.ECS");
      ASSERT_NE(name, "QZTMP)2(.ECS");
      EXPECT_NE(next.err.find("Moved a leftover temporary file aside to arc/" + name), std::string::npos)
          << name << " appeared without a notice:\n" << next.err;
      ++tally.moved_aside;
    }
    const std::string after = t->dir.read("arc/A.ECS");
    WalkedArchive walked = walk_archive(after);
    ASSERT_TRUE(walked.well_formed);
    ASSERT_FALSE(walked.entries.empty());
    EXPECT_EQ(walked.entries.back().path, "MARK.TXT");
    EXPECT_EQ(after.compare(0, now.size() - 1, now, 0, now.size() - 1), 0)
        << "the next run did not keep the entries it found";
  }

  std::printf("[ trials ] %c under signal %d: %d trials, old kept %d, new placed %d, completed %d, aborted %d, "
              "killed %d, leftovers moved aside %d\n",
              s.command, s.signal, trials, tally.old_kept, tally.new_placed, tally.completed, tally.aborted,
              tally.killed, tally.moved_aside);
  RecordProperty("trials", trials);
  RecordProperty("old_kept", tally.old_kept);
  RecordProperty("new_placed", tally.new_placed);
}

INSTANTIATE_TEST_SUITE_P(EveryChangingCommand, InterruptTrials,
                         ::testing::Values(Scenario{'U', SIGINT}, Scenario{'U', SIGTERM}, Scenario{'U', SIGKILL},
                                           Scenario{'M', SIGINT}, Scenario{'M', SIGTERM}, Scenario{'M', SIGKILL},
                                           Scenario{'D', SIGINT}, Scenario{'D', SIGTERM}, Scenario{'D', SIGKILL},
                                           Scenario{'F', SIGINT}, Scenario{'F', SIGTERM}, Scenario{'F', SIGKILL}),
                         scenario_name);

}  // namespace
}  // namespace qz::test

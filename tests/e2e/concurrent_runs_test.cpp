// Changing runs started at the same moment share the fixed temporary names
// of a directory; the directory lock makes each wait for the other.  The
// expectation, precisely: every run ends with status 0; each run adds its
// own distinct file, so when all have ended an archive holds every file that
// any run added to it, and every archive is valid; no temporary name is left;
// and a reader running alongside always finds a whole archive.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "add_fixtures.h"
#include "fault_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

constexpr int kProcesses = 8;
constexpr int kRounds = 4;

std::string numbered(const char* format, int a, int b = 0) {
  char text[32];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

std::string file_name(int round, int process) { return numbered("R%dP%d.TXT", round, process); }
std::string sub_dir(int process) { return numbered("d%d", process); }

std::string contents(int round, int process) {
  return varied_text(static_cast<uint32_t>(round * 100 + process), 3000 + static_cast<size_t>(process) * 97);
}

// Runs one round: every process at once, then waits for all.
void run_round(const std::vector<std::vector<std::string>>& args, const std::vector<std::string>& cwds,
               const TempDir& logs, const std::vector<std::string>& extra_env = {}) {
  std::vector<Child> children;
  for (size_t i = 0; i < args.size(); ++i) {
    children.push_back(start_qz(args[i], cwds[i], logs / ("run" + std::to_string(i)), extra_env));
  }
  for (const Child& c : children) {
    Finished r = finish(c, 120);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
}

// The archive holds exactly `expected` (stored name -> contents) and tests
// clean.
using Contents = std::vector<std::pair<std::string, std::string>>;  // stored name, data

void expect_archive_holds(const std::string& archive, const Contents& expected) {
  std::string bytes = read_file(archive);
  WalkedArchive walked = walk_archive(bytes);
  ASSERT_TRUE(walked.well_formed) << archive;
  std::vector<std::string> paths = paths_of(walked);
  std::multiset<std::string> have(paths.begin(), paths.end()), want;
  for (const auto& e : expected) want.insert(e.first);
  EXPECT_EQ(have, want) << archive;
  TempDir out;
  Finished e = run_in({"e", archive, out.path() + "/", "+"}, out.path(), out / "log");
  EXPECT_EQ(e.exit_code, 0) << e.err;
  for (const auto& [name, data] : expected) EXPECT_EQ(out.read(name), data) << name;
}

TEST(ConcurrentRuns, UpdatesOfOneArchiveAllLandAndReadersAlwaysSeeAWholeArchive) {
  TempDir dir, logs;
  dir.write("FIRST.TXT", "the archive's first entry\n");
  ASSERT_EQ(run_in({"a", "A.ECS", "FIRST.TXT"}, dir.path(), logs / "make").exit_code, 0);
  std::vector<std::pair<std::string, std::string>> expected{{"FIRST.TXT", "the archive's first entry\n"}};

  // A reader testing the archive over and over while the updates run.
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, bad_reads{0};
  std::string bad_report;
  std::thread reader([&] {
    while (!done) {
      Finished t = run_in({"t", "A.ECS", "+"}, dir.path(), logs / "reader");
      ++reads;
      if (t.exit_code != 0 && bad_reads++ == 0) bad_report = t.err;
    }
  });

  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::vector<std::string>> args;
    for (int p = 0; p < kProcesses; ++p) {
      dir.write(file_name(round, p), contents(round, p));
      args.push_back({"u", "A.ECS", file_name(round, p)});
      expected.emplace_back(file_name(round, p), contents(round, p));
    }
    run_round(args, std::vector<std::string>(kProcesses, dir.path()), logs);
  }
  done = true;
  reader.join();

  expect_archive_holds(dir / "A.ECS", expected);
  EXPECT_EQ(dir.list().size(), expected.size() + 1) << "only the sources and the archive remain";
  EXPECT_TRUE(temporary_names_in(dir, "").empty());
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(bad_reads.load(), 0) << bad_report;
}

TEST(ConcurrentRuns, UpdatesOfManyArchivesInOneDirectoryKeepTheirOwnFiles) {
  TempDir dir, logs;
  std::vector<std::vector<std::pair<std::string, std::string>>> expected(kProcesses);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::vector<std::string>> args;
    for (int p = 0; p < kProcesses; ++p) {
      dir.write(file_name(round, p), contents(round, p));
      args.push_back({"u", "ARC" + std::to_string(p) + ".ECS", file_name(round, p)});
      expected[p].emplace_back(file_name(round, p), contents(round, p));
    }
    run_round(args, std::vector<std::string>(kProcesses, dir.path()), logs);
  }
  for (int p = 0; p < kProcesses; ++p) {
    SCOPED_TRACE("archive " + std::to_string(p));
    expect_archive_holds(dir / ("ARC" + std::to_string(p) + ".ECS"), expected[p]);
  }
  EXPECT_TRUE(temporary_names_in(dir, "").empty());
}

// Archives in different directories, all built in one work directory: the
// build names meet there instead.
TEST(ConcurrentRuns, ArchivesBuiltInOneWorkDirectoryDoNotMeet) {
  TempDir dir, work, logs;
  std::vector<std::vector<std::pair<std::string, std::string>>> expected(kProcesses);
  std::vector<std::string> cwds;
  for (int p = 0; p < kProcesses; ++p) cwds.push_back(dir / sub_dir(p));
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::vector<std::string>> args;
    for (int p = 0; p < kProcesses; ++p) {
      dir.write(sub_dir(p) + "/" + file_name(round, p), contents(round, p));
      args.push_back({"u", "A.ECS", file_name(round, p)});
      expected[p].emplace_back(file_name(round, p), contents(round, p));
    }
    run_round(args, cwds, logs, {"TMP=" + work.path()});
  }
  for (int p = 0; p < kProcesses; ++p) {
    SCOPED_TRACE("archive in " + sub_dir(p));
    expect_archive_holds(cwds[p] + "/A.ECS", expected[p]);
    EXPECT_TRUE(temporary_names_in(dir, sub_dir(p)).empty());
  }
  EXPECT_TRUE(work.list().empty());
}

}  // namespace
}  // namespace qz::test

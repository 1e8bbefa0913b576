// M takes a file from the disk only when the new archive holds exactly it:
// a file added in this run that is still the file that was read, or a file
// whose kept entry has its size, time stamp and CRC.  Any other collected
// file stays, with a line saying why, and the status is 1.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "driver_fixtures.h"
#include "fault_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

constexpr time_t k2024 = 1718452800;  // 2024-06-15 12:00:00 UTC
constexpr time_t k2025 = 1749988800;  // 2025-06-15 12:00:00 UTC

struct KeptCase {
  const char* what;
  std::string archived;  // the text the archive's entry holds
  time_t archived_time;
  std::string on_disk;
  time_t disk_time;
  bool moved;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.what; }

class MoveKept : public ::testing::TestWithParam<KeptCase> {};

// The archive's entry is as new as the file or newer, so it stays; the file
// goes only when it is the very same data.
TEST_P(MoveKept, AFileWhoseEntryStaysGoesOnlyWhenTheEntryHoldsIt) {
  const KeptCase& c = GetParam();
  TempDir dir;
  dir.write("NOTE.TXT", c.archived);
  dir.set_mtime("NOTE.TXT", c.archived_time);
  ASSERT_EQ(run_qz({"a", "ARC", "NOTE.TXT"}, in_utc(dir)).exit_code, 0);
  const std::string archive = dir.read("ARC.ECS");
  dir.write("NOTE.TXT", c.on_disk);
  dir.set_mtime("NOTE.TXT", c.disk_time);

  RunResult r = run_qz({"m", "ARC", "NOTE.TXT"}, in_utc(dir));
  EXPECT_EQ(dir.read("ARC.ECS"), archive) << "the entry stays as it was";
  if (c.moved) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(dir.exists("NOTE.TXT"));
    EXPECT_EQ(r.err.find("Not moved"), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(dir.read("NOTE.TXT"), c.on_disk);
    EXPECT_NE(r.err.find("Not moved : NOTE.TXT (the archive keeps another copy)\n"), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveKept,
    ::testing::Values(
        KeptCase{"the same file again", "the same text\n", k2024, "the same text\n", k2024, true},
        KeptCase{"an older different file", "the archive's newer text\n", k2025, "a local text\n", k2024, false},
        KeptCase{"same size and time, other bytes", "text one\n", k2024, "text two\n", k2024, false},
        KeptCase{"same bytes, older time", "the same text\n", k2025, "the same text\n", k2024, false}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (ch == ' ' || ch == ',' || ch == '\'') ch = '_';
      }
      return name;
    });

TEST(MoveCommand, ANormalMoveTakesEveryFileAndSaysNothingMore) {
  TempDir dir;
  for (const char* name : {"A.TXT", "B.TXT", "SUB/C.TXT"}) dir.write(name, std::string("text of ") + name + "\n");
  RunResult moved = run_qz({"m", "-r", "-x", "ARC", "*.TXT"}, in_utc(dir));
  EXPECT_EQ(moved.exit_code, 0) << moved.err;
  EXPECT_FALSE(dir.exists("A.TXT"));
  EXPECT_FALSE(dir.exists("B.TXT"));
  EXPECT_FALSE(dir.exists("SUB/C.TXT"));
  // The same files added by A write the same lines: M adds nothing to them.
  TempDir again;
  for (const char* name : {"A.TXT", "B.TXT", "SUB/C.TXT"}) again.write(name, std::string("text of ") + name + "\n");
  RunResult added = run_qz({"a", "-r", "-x", "ARC", "*.TXT"}, in_utc(again));
  EXPECT_EQ(added.exit_code, 0);
  EXPECT_EQ(moved.err, added.err);
  EXPECT_EQ(moved.out, added.out);
}

// A file that grows after it was read and before the commit keeps its new
// lines on the disk; the file after it, untouched, is moved.
TEST(MoveCommand, AFileThatChangedAfterItWasReadStays) {
  TempDir dir;
  dir.write("FIRST.TXT", "the first lines\n");
  // Larger than any file a helper compresses ahead: the main thread is
  // still busy with it long after its line begins.
  const std::string big = varied_text(21, 12000000);
  dir.write("BIG.TXT", big);
  Child c = start_qz({"m", "ARC", "FIRST.TXT", "BIG.TXT"}, dir.path(), dir / "move");
  // Once the line of BIG.TXT has begun, FIRST.TXT has been read and closed.
  // The run is held while the file grows, so that the commit cannot come
  // first.
  bool seen = false;
  for (int i = 0; i < 60000 && !seen; ++i) {
    seen = slurp(c.err_path).find("BIG.TXT") != std::string::npos;
    if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (seen) {
    kill(c.pid, SIGSTOP);
    dir.write("FIRST.TXT", "the first lines\nand a line written meanwhile\n");
    kill(c.pid, SIGCONT);
  }
  Finished r = finish(c);
  ASSERT_TRUE(seen) << r.err;
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(dir.read("FIRST.TXT"), "the first lines\nand a line written meanwhile\n");
  EXPECT_NE(r.err.find("Not moved : FIRST.TXT (it changed after it was read)\n"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("BIG.TXT"));
  // The archive holds what was read.
  TempDir out;
  Finished e = run_in({"e", dir / "ARC.ECS", out.path() + "/", "+"}, dir.path(), dir / "extract");
  EXPECT_EQ(e.exit_code, 0) << e.err;
  EXPECT_EQ(out.read("FIRST.TXT"), "the first lines\n");
  EXPECT_TRUE(out.read("BIG.TXT") == big);
}

}  // namespace
}  // namespace qz::test

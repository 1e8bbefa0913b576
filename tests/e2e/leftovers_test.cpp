// What a killed run leaves behind does not pile up.  A build file of a dead
// changing run is removed by the next run in that directory (which holds
// the directory's lock, while the archive's own name holds the archive);
// the temporary file of a killed extraction is removed by the next
// extraction that needs one there.  A temporary file that a live run holds
// is never touched.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver_fixtures.h"
#include "fault_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

constexpr time_t kOlder = 600000000;  // 1989
constexpr time_t kNewer = 900000000;  // 1998

// Runs the command, which dies (as in a crash, by SIGKILL) just before its
// first write into the file named `file`: a preloaded module cuts the run
// there and names what it cut in `mark`.
RunResult killed_before_writing(const TempDir& dir, const std::vector<std::string>& args, const std::string& file) {
  const std::string mark = dir / "cut";
  std::remove(mark.c_str());
  RunOptions o = in_utc(dir);
  o.env.push_back({"QZ_FAULT_CUT", "write:1:kill"});
  o.env.push_back({"QZ_FAULT_MARK", mark});
  preload(o, QZ_FAULT_SHIM);
  RunResult r = run_qz(args, o);
  EXPECT_NE(read_file(mark).find(file), std::string::npos) << read_file(mark);
  std::remove(mark.c_str());
  return r;
}

TEST(Leftovers, BuildFilesOfKilledRunsAreRemovedByTheNextRun) {
  TempDir dir;
  dir.write("SMALL.TXT", "a small file\n");
  ASSERT_EQ(run_qz({"a", "ARC", "SMALL.TXT"}, in_utc(dir)).exit_code, 0);
  const std::string archive = dir.read("ARC.ECS");
  dir.write("BIG.TXT", varied_text(31, 100000));
  for (int kill_number = 0; kill_number < 3; ++kill_number) {
    SCOPED_TRACE(kill_number);
    RunResult r = killed_before_writing(dir, {"a", "ARC", "BIG.TXT"}, "QZTMP)2(.ECS");
    ASSERT_EQ(r.term_signal, SIGKILL) << r.err;
    EXPECT_EQ(dir.read("ARC.ECS"), archive);
    EXPECT_TRUE(dir.exists("QZTMP)2(.ECS"));
  }
  dir.write("MARK.TXT", "the next run\n");
  RunResult next = run_qz({"u", "ARC", "MARK.TXT"}, in_utc(dir));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err.find("Moved"), std::string::npos) << next.err;
  EXPECT_EQ(temporary_names_in(dir, ""), std::vector<std::string>{});
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"ARC.ECS", "BIG.TXT", "MARK.TXT", "SMALL.TXT"}));
}

// Makes ARC.ECS holding BIG.TXT (newer) and leaves an older BIG.TXT in OUT/.
void make_extraction(const TempDir& dir, const std::string& big) {
  dir.write("BIG.TXT", big);
  dir.set_mtime("BIG.TXT", kNewer);
  ASSERT_EQ(run_qz({"a", "ARC", "BIG.TXT"}, in_utc(dir)).exit_code, 0);
  dir.write("OUT/BIG.TXT", "the older file\n");
  dir.set_mtime("OUT/BIG.TXT", kOlder);
}

TEST(Leftovers, TheTemporaryFileOfAKilledExtractionIsRemovedByTheNext) {
  TempDir dir;
  const std::string big = varied_text(32, 100000);
  make_extraction(dir, big);
  RunResult r = killed_before_writing(dir, {"x", "ARC", "OUT/", "-m1", "BIG.TXT"}, "QZNEW000.$$$");
  ASSERT_EQ(r.term_signal, SIGKILL) << r.err;
  EXPECT_TRUE(dir.exists("OUT/QZNEW000.$$$"));
  EXPECT_EQ(dir.read("OUT/BIG.TXT"), "the older file\n");
  RunResult next = run_qz({"x", "ARC", "OUT/", "-m1", "BIG.TXT"}, in_utc(dir));
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(dir.list("OUT"), std::vector<std::string>{"BIG.TXT"});
  EXPECT_TRUE(dir.read("OUT/BIG.TXT") == big);
}

// A temporary file under the lock of a run that is still going (this test
// stands in for it) is left alone: the extraction takes the next name.
TEST(Leftovers, ATemporaryFileThatALiveRunHoldsIsLeftAlone) {
  TempDir dir;
  const std::string big = varied_text(33, 20000);
  make_extraction(dir, big);
  dir.write("OUT/QZNEW000.$$$", "another run's data\n");
  const int held = open((dir / "OUT/QZNEW000.$$$").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  RunResult r = run_qz({"x", "ARC", "OUT/", "-m1", "BIG.TXT"}, in_utc(dir));
  close(held);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.read("OUT/QZNEW000.$$$"), "another run's data\n");
  EXPECT_EQ(dir.list("OUT"), (std::vector<std::string>{"BIG.TXT", "QZNEW000.$$$"}));
  EXPECT_TRUE(dir.read("OUT/BIG.TXT") == big);
}

}  // namespace
}  // namespace qz::test

// A large file's match search spread over helper threads: the archive, both
// streams and the status are those of one thread, also when the disk fills
// up during the add; Ctrl-C and SIGTERM during it leave the old archive and
// nothing else, with the helpers stopped (the process ends at once).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "fault_fixtures.h"
#include "support/qz_test.h"
#include "thread_fixtures.h"

namespace qz::test {
namespace {

// Text, then noise, then text again: matches, literals and stored blocks.
std::string mixed(uint32_t seed, size_t size) {
  std::string data = varied_text(seed, size / 2);
  data += noise(seed + 1, size / 8);
  data += varied_text(seed + 2, size - data.size());
  return data;
}

TEST(SplitSearch, LargeFilesGiveTheSameArchiveAndStreamsWhateverTheThreads) {
  TempDir dir;
  dir.write("T/TEXT.DAT", varied_text(1, 3 << 20));
  dir.write("T/MIXED.DAT", mixed(2, (5 << 20) + 12345));
  dir.write("T/NOISE.DAT", noise(3, 2 << 20));  // does not pay: stored
  dir.write("T/SMALL.TXT", varied_text(4, 5000));
  for (const char* name : {"T/TEXT.DAT", "T/MIXED.DAT", "T/NOISE.DAT", "T/SMALL.TXT"}) dir.set_mtime(name, 900000000);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"-h2"}, std::vector<std::string>{"-o"}}) {
    std::vector<std::string> args{"a"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("../ONE.ECS");
    args.push_back("*.*");
    const RunResult one = run_qz(args, with_threads(dir / "T", "1"));
    ASSERT_EQ(one.exit_code, 0) << one.err;
    const std::string one_archive = dir.read("ONE.ECS");
    for (const char* threads : {"2", "5", "16"}) {
      SCOPED_TRACE(std::string("QZ_THREADS=") + threads + (options.empty() ? "" : " " + options[0]));
      args[args.size() - 2] = "../MANY.ECS";
      const RunResult many = run_qz(args, with_threads(dir / "T", threads));
      EXPECT_EQ(many.exit_code, one.exit_code);
      EXPECT_EQ(many.out, one.out);
      // The per-file lines name the archive only in the heading.
      std::string expected_err = one.err;
      for (size_t at = expected_err.find("ONE.ECS"); at != std::string::npos; at = expected_err.find("ONE.ECS")) {
        expected_err.replace(at, 3, "MANY");
      }
      EXPECT_EQ(many.err, expected_err);
      EXPECT_TRUE(dir.read("MANY.ECS") == one_archive) << "archives differ";
      std::remove((dir / "MANY.ECS").c_str());
    }
    const RunResult test = run_qz({"t", "../ONE.ECS", "*.*"}, with_threads(dir / "T", "1"));
    EXPECT_EQ(test.exit_code, 0) << test.err;
    std::remove((dir / "ONE.ECS").c_str());
  }
}

// Each signal while the helpers search: status 2 with the abort message,
// the old archive as it was, no temporary file, no process left behind.
TEST(SplitSearch, AnInterruptionDuringTheSearchLeavesTheOldArchive) {
  TempDir dir;
  dir.write("OLD.TXT", varied_text(5, 4000));
  ASSERT_EQ(run_qz({"a", "A.ECS", "OLD.TXT"}, with_threads(dir.path(), "1")).exit_code, 0);
  const std::string old_archive = dir.read("A.ECS");
  dir.write("BIG.DAT", varied_text(6, 48 << 20));
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    RunOptions o = with_threads(dir.path(), "4");
    o.signal = sig;
    o.signal_when_output = "BIG.DAT";
    const RunResult r = run_qz({"a", "A.ECS", "BIG.DAT"}, o);
    ASSERT_TRUE(r.signal_sent) << r.err;
    ASSERT_FALSE(r.timed_out) << r.err;
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("Aborted"), std::string::npos) << r.err;
    EXPECT_EQ(dir.read("A.ECS"), old_archive);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.ECS", "BIG.DAT", "OLD.TXT"}));
  }
}

// A disk that fills up while the helpers search fails at the very byte, with
// the very lines, that one thread fails at.
TEST(SplitSearch, AFullDiskFailsAsWithOneThread) {
  TempDir dir;
  SmallDisk disk(dir, "small", "3m");
  RunOptions on_disk[2] = {with_threads(dir.path(), "1"), with_threads(dir.path(), "6")};
  for (RunOptions& o : on_disk) disk.apply(o);
  dir.write("OLD.TXT", varied_text(7, 4000));
  ASSERT_EQ(run_qz({"a", disk.path() + "/A.ECS", "OLD.TXT"}, on_disk[0]).exit_code, 0);
  const std::string old_archive = read_file(disk.path() + "/A.ECS");
  dir.write("NEW.DAT", mixed(8, 16 << 20));
  RunResult results[2];
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k == 0 ? "one thread" : "six threads");
    results[k] = run_qz({"a", disk.path() + "/A.ECS", "NEW.DAT"}, on_disk[k]);
    const RunResult& r = results[k];
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("Write failure : " + disk.path() + "/QZTMP)2(.ECS\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(disk.path() + "/A.ECS"), old_archive);
    EXPECT_EQ(names_in(disk.path()), std::vector<std::string>{"A.ECS"});
  }
  EXPECT_EQ(results[1].err, results[0].err);
  EXPECT_EQ(results[1].out, results[0].out);
}

}  // namespace
}  // namespace qz::test

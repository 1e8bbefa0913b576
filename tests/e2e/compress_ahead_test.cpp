// Files added with helper threads compressing ahead give exactly what one
// thread gives: the same archive, the same lines on both streams, the same
// status, the same failure on a full disk.  The one-thread runs are the
// same binary, held to a single processor or told to use one thread.
#include <gtest/gtest.h>
#include <sched.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fault_fixtures.h"
#include "support/qz_test.h"
#include "thread_fixtures.h"

namespace qz::test {
namespace {

// Runs qz on the one processor this test thread runs on (the child inherits
// the mask), then gives the thread its processors back.
RunResult run_on_one_processor(const std::vector<std::string>& args, const RunOptions& options) {
  cpu_set_t all, one;
  CPU_ZERO(&one);
  EXPECT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  RunResult r = run_qz(args, options);
  EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  return r;
}

// Text that compresses, bytes that do not, and runs of one byte, in sizes
// on both sides of one and two reads of the large and the small dictionary.
// The same bytes and times every time: SRC older than the rest.
void make_tree(const TempDir& dir) {
  std::mt19937 rng(20261222);
  const std::vector<size_t> sizes{1, 2, 3, 100, 255, 256, 1000, 4095, 4096, 4097,
                                  8191, 8192, 8193, 16384, 20000};
  const std::vector<std::string> folders{"T/SRC", "T/SRC/SUB", "T/low/er", "T/Mixed/Case"};
  size_t turn = 0;
  for (const std::string& folder : folders) {
    for (int k = 0; k < 45; ++k, ++turn) {
      const size_t size = k % 3 == 0 ? sizes[turn % sizes.size()] : 1 + rng() % 3000;
      std::string data(size, 'A');
      const int kind = k % 4;
      for (size_t i = 0; i < size; ++i) {
        if (kind == 0) data[i] = "entry code block tree\n"[(i * 7 + rng() % 3) % 22];
        if (kind == 1) data[i] = static_cast<char>(rng());
        if (kind == 2) data[i] = static_cast<char>('a' + (i / 37) % 26);
      }
      const bool lower = folder[2] == 'l';
      char name[16];
      std::snprintf(name, sizeof name, lower ? "f%03d.txt" : "F%03d.TXT", k);
      const time_t stamp = folder == "T/SRC" ? 1600000000 : 1700000000;
      dir.write(folder + "/" + name, data);
      dir.set_mtime(folder + "/" + name, stamp);
    }
    dir.write(folder + "/EMPTY.DAT", "");
    dir.set_mtime(folder + "/EMPTY.DAT", 1700000000);
  }
}

// Files of many reads each among the small ones: text, noise that is
// stored after the attempt, and one too large for a helper, which the main
// thread compresses while the helpers go on with the files behind it.
void add_medium_files(const TempDir& dir, bool with_largest) {
  struct Medium {
    const char* path;
    size_t size;
    bool text;
  };
  std::vector<Medium> files{{"T/SRC/MED1.TXT", 40000, true},         {"T/SRC/SUB/MED2.TXT", 700000, true},
                            {"T/low/er/med3.bin", 300001, false},    {"T/Mixed/Case/MED4.TXT", 1500000, true},
                            {"T/Mixed/Case/MED5.TXT", 1048576, true}};
  // Just above the largest file a helper takes (4 MiB).
  if (with_largest) files.push_back({"T/low/er/huge.txt", (size_t{4} << 20) + 1, true});
  uint32_t seed = 40;
  for (const Medium& m : files) {
    dir.write(m.path, m.text ? varied_text(++seed, m.size) : noise(++seed, m.size));
    dir.set_mtime(m.path, 1700000000);
  }
}

struct Case {
  const char* what;
  std::vector<std::string> prepare;  // run first, in both trees alike
  std::vector<std::string> args;
  bool with_largest = false;         // a file too large for the helpers too
};

// The same file in the T folder of both trees, with the same time, so that
// the entries' stamps agree however long the writing takes.
void write_in_both(const TempDir& one, const TempDir& many, const std::string& name, const std::string& data) {
  for (const TempDir* tree : {&one, &many}) {
    tree->write("T/" + name, data);
    tree->set_mtime("T/" + name, 1700000000);
  }
}

RunResult run_with_one_thread(const std::vector<std::string>& args, RunOptions options) {
  options.env.push_back({"QZ_THREADS", "1"});
  return run_qz(args, options);
}

// `args` run in T of `one` with one thread and in T of `many` with every
// thread: the same status, streams and archive.
void expect_the_run_of_one_thread(const TempDir& one, const TempDir& many, const std::vector<std::string>& args) {
  const RunResult a = run_with_one_thread(args, RunOptions{.cwd = one / "T"});
  const RunResult b = run_qz(args, RunOptions{.cwd = many / "T"});
  EXPECT_EQ(a.exit_code, 0) << a.err;
  EXPECT_EQ(b.exit_code, a.exit_code);
  EXPECT_EQ(first_difference(a.out, b.out), "");
  EXPECT_EQ(first_difference(a.err, b.err), "");
  EXPECT_TRUE(files_equal(one / "A.ECS", many / "A.ECS"));
}

const std::vector<Case>& every_case() {
  static const std::vector<Case> cases{
      {"add", {}, {"a", "-r", "-x", "../A.ECS", "*.*"}, true},
      {"level 0, long lines", {}, {"a", "-r", "-x", "-h0", "-l", "../A.ECS", "*.*"}},
      {"level 2, no indicator", {}, {"a", "-r", "-x", "-h2", "-n", "../A.ECS", "*.*"}},
      {"lower case kept", {}, {"a", "-r", "-x", "-i2", "../A.ECS", "*.*"}},
      {"old method", {}, {"a", "-r", "-x", "-o", "../A.ECS", "*.*"}},
      {"update after part", {"a", "-r", "-x", "../A.ECS", "SRC/*.*"}, {"u", "-r", "-x", "../A.ECS", "*.*"}},
      {"move", {}, {"m", "-r", "-x", "../A.ECS", "*.*"}},
  };
  return cases;
}

class EveryAddingCommand : public ::testing::TestWithParam<size_t> {};

TEST_P(EveryAddingCommand, HelpersChangeNoByteOfTheArchiveOrTheOutput) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  use_utc();
  const Case& c = every_case()[GetParam()];
  SCOPED_TRACE(c.what);
  // One processor, one thread asked for, and every processor.
  TempDir one, single, many;
  for (const TempDir* tree : {&one, &single, &many}) {
    make_tree(*tree);
    add_medium_files(*tree, c.with_largest);
  }
  RunOptions in_one, in_single, in_many;
  in_one.cwd = one / "T";
  in_single.cwd = single / "T";
  in_many.cwd = many / "T";
  if (!c.prepare.empty()) {
    ASSERT_EQ(run_on_one_processor(c.prepare, in_one).exit_code, 0);
    ASSERT_EQ(run_on_one_processor(c.prepare, in_single).exit_code, 0);
    ASSERT_EQ(run_on_one_processor(c.prepare, in_many).exit_code, 0);
  }
  const RunResult a = run_on_one_processor(c.args, in_one);
  const RunResult s1 = run_with_one_thread(c.args, in_single);
  const RunResult b = run_qz(c.args, in_many);
  EXPECT_EQ(a.exit_code, 0) << a.err;
  for (const RunResult* r : {&s1, &b}) {
    EXPECT_EQ(r->exit_code, a.exit_code);
    EXPECT_EQ(first_difference(a.out, r->out), "");
    EXPECT_EQ(first_difference(a.err, r->err), "");
  }
  ASSERT_TRUE(files_equal(one / "A.ECS", single / "A.ECS"));
  ASSERT_TRUE(files_equal(one / "A.ECS", many / "A.ECS"));
  EXPECT_EQ(many.list("T/SRC"), one.list("T/SRC"));  // what M deleted
  const RunResult t = run_qz({"t", "A.ECS", "+"}, RunOptions{.cwd = many.path()});
  EXPECT_EQ(t.exit_code, 0) << t.err;
}

INSTANTIATE_TEST_SUITE_P(CompressAhead, EveryAddingCommand, ::testing::Range(size_t{0}, every_case().size()));

// A few files, some large enough for the split search: fewer jobs than
// helpers, so the large ones are the main thread's and the helpers take the
// rest, and still every byte is one thread's.
TEST(CompressAhead, AFewLargeFilesGiveTheBytesOfOneThread) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  use_utc();
  TempDir one, many;
  const std::vector<std::pair<std::string, std::string>> files{{"A.TXT", varied_text(1, 1200000)},
                                                               {"B.DAT", noise(2, 300000)},
                                                               {"C.TXT", varied_text(3, 1500000)},
                                                               {"D.TXT", varied_text(4, 300000)},
                                                               {"E.TXT", varied_text(5, 2000000)}};
  std::vector<std::string> args{"a", "../A.ECS"};
  for (const auto& [name, data] : files) {
    write_in_both(one, many, name, data);
    args.push_back(name);
  }
  expect_the_run_of_one_thread(one, many, args);
}

// Files too large for a helper first, amid and last among many that the
// helpers take, some of them noise whose outputs grow as large as their
// files: the main thread splits the search of each large file while the
// results behind it wait within the memory left beside the split, and
// with more threads than a split beside the helpers may use, still every
// byte is one thread's.
TEST(CompressAhead, SplitFilesAmongHelpersJobsGiveTheBytesOfOneThread) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  use_utc();
  TempDir one, many, more;
  std::vector<std::string> args{"a", "../A.ECS"};
  const auto add = [&](const std::string& name, const std::string& data) {
    for (const TempDir* tree : {&one, &many, &more}) {
      tree->write("T/" + name, data);
      tree->set_mtime("T/" + name, 1700000000);
    }
    args.push_back(name);
  };
  const size_t large = (size_t{4} << 20) + 4099;
  add("FIRST.TXT", varied_text(1, large));
  for (int k = 0; k < 40; ++k) {
    const size_t size = 20000 + 7919 * static_cast<size_t>(k);
    add("S" + std::to_string(k) + ".DAT", k % 3 == 0 ? noise(10 + k, size) : varied_text(10 + k, size));
    if (k == 19) add("MIDDLE.TXT", varied_text(2, large + 1000));
  }
  add("LAST.TXT", varied_text(3, large + 2000));
  expect_the_run_of_one_thread(one, many, args);
  RunOptions forty{.cwd = more / "T"};
  forty.env.push_back({"QZ_THREADS", "40"});
  const RunResult r = run_qz(args, forty);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(files_equal(one / "A.ECS", more / "A.ECS"));
}

// Files that do not compress: every output grows as large as its file,
// more than the helpers' budget holds at once, so jobs wait for memory (the
// one the main thread takes next never does), and still every byte is one
// thread's.
TEST(CompressAhead, OutputsLargerThanTheBudgetWaitAndGiveTheBytesOfOneThread) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  use_utc();
  TempDir one, many;
  std::vector<std::string> args{"a", "../A.ECS"};
  for (int k = 0; k < 24; ++k) {
    const std::string name = "N" + std::to_string(k) + ".DAT";
    write_in_both(one, many, name, noise(100 + k, 1000000 + 1000 * k));
    args.push_back(name);
  }
  expect_the_run_of_one_thread(one, many, args);
}

// A disk that fills up during an add fails at the same byte with helpers as
// without: the same marks on the error stream before the same message, the
// same status, the old archive as it was and nothing else left on the
// disk.  A file of ballast on the disk moves the failure through the list.
TEST(CompressAhead, AFullDiskFailsAtTheSamePointWithHelpers) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  use_utc();
  TempDir dir;
  SmallDisk disk(dir, "small", "1200k");
  make_tree(dir);
  add_medium_files(dir, false);
  dir.write("OLD.TXT", varied_text(1, 4000));
  RunOptions at_root{.cwd = dir.path()};
  disk.apply(at_root);
  ASSERT_EQ(run_qz({"a", disk.path() + "/A.ECS", "OLD.TXT"}, at_root).exit_code, 0);
  const std::string old_archive = read_file(disk.path() + "/A.ECS");
  RunOptions in_tree{.cwd = dir / "T"};
  disk.apply(in_tree);
  const std::vector<std::string> args{"a", "-r", "-x", disk.path() + "/A.ECS", "*.*"};
  int failed = 0;
  for (const size_t ballast : {size_t{0}, size_t{150000}, size_t{420000}, size_t{640000}, size_t{900000}}) {
    SCOPED_TRACE("ballast of " + std::to_string(ballast) + " bytes");
    write_file(disk.path() + "/BALLAST", std::string(ballast, 'b'));
    write_file(disk.path() + "/A.ECS", old_archive);
    const RunResult a = run_with_one_thread(args, in_tree);
    write_file(disk.path() + "/A.ECS", old_archive);
    const RunResult b = run_qz(args, in_tree);
    ASSERT_FALSE(a.timed_out || b.timed_out);
    EXPECT_EQ(a.exit_code, 2) << a.err;
    EXPECT_EQ(b.exit_code, a.exit_code);
    EXPECT_EQ(first_difference(a.out, b.out), "");
    EXPECT_EQ(first_difference(a.err, b.err), "");
    EXPECT_NE(b.err.find("Write failure : " + disk.path() + "/QZTMP)2(.ECS\n"), std::string::npos) << b.err;
    EXPECT_EQ(read_file(disk.path() + "/A.ECS"), old_archive);
    EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{"A.ECS", "BALLAST"}));
    if (b.exit_code == 2) ++failed;
  }
  EXPECT_GT(failed, 0);
}

// A helper stuck in the read of a file (the preloaded shim makes a helper's
// read of HANG.TXT never return) must not make Ctrl-C useless: the main
// thread, waiting for that file's result, still takes the interruption,
// and the run ends as an interrupted one, leaving no archive.
TEST(CompressAhead, CtrlCEndsTheRunWhileAHelperHangsInARead) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  TempDir dir;
  for (int k = 0; k < 200; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.TXT", k);
    dir.write(std::string("T/") + name, "some text of file " + std::to_string(k) + "\n");
  }
  dir.write("T/HANG.TXT", "the last file in the list\n");  // after every F
  RunOptions o;
  o.cwd = dir / "T";
  preload(o, QZ_HANG_READ_SHIM);
  o.signal = SIGINT;
  o.signal_when_output = "F199.TXT";
  o.timeout_seconds = 30;
  const RunResult r = run_qz({"a", "-x", "../A.ECS", "*.*"}, o);
  ASSERT_TRUE(r.signal_sent) << r.err;
  ASSERT_FALSE(r.timed_out) << r.err;
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_FALSE(dir.exists("A.ECS"));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"T"}));
}

// Ctrl-C while a helper is in the middle of a file of many reads (the
// preloaded shim slows every read of SLOW.TXT after its first bytes and
// marks the moment): the run ends as an interrupted one, with no archive and
// no temporary file left, and the helper stops at its next read.
TEST(CompressAhead, CtrlCEndsTheRunWhileAHelperIsInsideAMediumFile) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  TempDir dir;
  dir.write("T/A.TXT", varied_text(1, 3000));    // settles the method
  dir.write("T/B.TXT", varied_text(2, 900000));  // the main thread's while a helper takes SLOW.TXT
  dir.write("T/SLOW.TXT", varied_text(3, 3000000));
  for (int k = 0; k < 20; ++k) dir.write("T/C" + std::to_string(k) + ".TXT", varied_text(4 + k, 20000));
  RunOptions o;
  o.cwd = dir / "T";
  o.env = {{"LD_PRELOAD", QZ_HANG_READ_SHIM}, {"QZ_SLOW_MARK", dir / "READING"}};
  // A sanitizer runtime in the binary must not insist on coming first.
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.env.push_back({"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"});
  o.signal = SIGINT;
  o.signal_when_file = dir / "READING";
  o.timeout_seconds = 60;
  std::vector<std::string> args{"a", "-x", "../A.ECS", "A.TXT", "B.TXT", "SLOW.TXT"};
  for (int k = 0; k < 20; ++k) args.push_back("C" + std::to_string(k) + ".TXT");
  const RunResult r = run_qz(args, o);
  ASSERT_TRUE(r.signal_sent) << r.err;
  ASSERT_FALSE(r.timed_out) << r.err;
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.err.find("Adding  SLOW.TXT"), std::string::npos) << "ended before its line: " << r.err;
  EXPECT_FALSE(dir.exists("A.ECS"));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"READING", "T"}));
}

}  // namespace
}  // namespace qz::test

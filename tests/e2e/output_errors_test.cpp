// Standard output that cannot be written ends the run: a failed write
// through the fatal path with the write-failure message naming standard
// output (status 2); a reader that has gone at once, without a message
// (status 2).  The clean-up runs either way, so an archive being changed
// stays exactly as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "driver_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

constexpr const char* kFailure = "Write failure : standard output\n";

std::string quoted(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += " '" + a + "'";
  return out;
}

class OutputErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    archive_ = stored_archive({{"ONE.TXT", "first file\n"}, {"TWO.TXT", std::string(20000, 'x')}});
    dir_.write("ARC.ECS", archive_);
    dir_.write("F/NEW1.TXT", "new one\n");
    dir_.write("F/NEW2.TXT", "new two\n");
    dir_.make_dir("E");
    dir_.make_dir("X");
  }
  // Runs the binary from a shell, so that its standard output can be any
  // file; the status and the error stream are left in files.
  RunResult shell(const std::string& script, const SmallDisk* disk = nullptr) {
    RunOptions o;
    o.cwd = dir_.path();
    o.env = {{"QZ", qz_binary()}};
    o.binary = "/bin/sh";
    if (disk != nullptr) disk->apply(o);
    return run_qz({"-c", script}, o);
  }
  // The run into /dev/full: its status and error stream.
  std::pair<std::string, std::string> into_full_device(const std::vector<std::string>& args) {
    RunResult r = shell("\"$QZ\"" + quoted(args) + " >/dev/full 2>run.err; echo $? >run.status");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return {dir_.read("run.status"), dir_.read("run.err")};
  }
  // The run into a pipe whose reader has gone before it starts: the pipe is
  // made here and its read end closed before the binary is started, so no
  // process (a shell between the two sides, say) can still hold it open.
  std::pair<std::string, std::string> into_closed_pipe(const std::vector<std::string>& args) {
    const std::string binary = qz_binary();
    const std::string err_path = dir_ / "run.err";
    std::vector<std::string> words{binary};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "no pipe";
      return {};
    }
    close(fds[0]);
    pid_t pid = fork();
    if (pid == 0) {
      setsid();  // no controlling terminal: nothing can wait for a human
      signal(SIGPIPE, SIG_DFL);
      int in = open("/dev/null", O_RDONLY);
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || err < 0 || chdir(dir_.path().c_str()) != 0) _exit(126);
      dup2(in, 0);
      dup2(fds[1], 1);
      dup2(err, 2);
      for (int fd : {in, err, fds[1]}) {
        if (fd > 2) close(fd);
      }
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
      ADD_FAILURE() << "the run could not be started or waited for";
      return {};
    }
    std::string ending = WIFEXITED(status) ? std::to_string(WEXITSTATUS(status))
                                           : "signal " + std::to_string(WTERMSIG(status));
    return {ending + "\n", dir_.read("run.err")};
  }
  void expect_nothing_left_over() {
    for (const std::string& name : dir_.list()) EXPECT_EQ(name.find("QZTMP"), std::string::npos) << name;
  }
  TempDir dir_;
  std::string archive_;
};

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(OutputErrors, EveryCommandThatWritesThereStopsWhenStandardOutputIsFull) {
  const std::vector<std::vector<std::string>> runs = {
      {"l", "ARC", "*.*"},          {"v", "ARC", "*.*"},       {"p", "ARC", "*.*"},
      {"t", "ARC", "*.*"},          // the log lines
      {"e", "-m", "ARC", "E/", "*.*"}, {"x", "-m", "ARC", "X/", "*.*"},
      {"a", "ARC", "F/*.TXT"},      {"a", "NEW", "F/*.TXT"},
      {"-?"},                       {"--version"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(quoted(args));
    const auto [status, err] = into_full_device(args);
    EXPECT_EQ(status, "2\n") << err;
    EXPECT_TRUE(ends_with(err, kFailure)) << err;
    EXPECT_EQ(dir_.read("ARC.ECS"), archive_);
    EXPECT_FALSE(dir_.exists("NEW.ECS"));
    expect_nothing_left_over();
  }
}

TEST_F(OutputErrors, AClosedPipeEndsTheRunAtOnceWithoutAMessage) {
  const std::vector<std::vector<std::string>> runs = {
      {"l", "ARC", "*.*"}, {"p", "ARC", "*.*"}, {"t", "ARC", "*.*"}, {"a", "ARC", "F/*.TXT"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(quoted(args));
    const auto [status, err] = into_closed_pipe(args);
    EXPECT_EQ(status, "2\n") << err;
    EXPECT_EQ(err.find("Write failure"), std::string::npos) << err;
    // At most the heading and the line of the first file: nothing after it.
    EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(dir_.read("ARC.ECS"), archive_);
    expect_nothing_left_over();
  }
}

// A listing larger than the disk it is written to: the part that fits is
// there, and the run says that the rest is not.
TEST_F(OutputErrors, AListingThatFillsTheDiskIsAFailure) {
  SmallDisk disk(dir_, "small", "64k");
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 2000; ++i) entries.push_back({"DIR/F" + std::to_string(i) + ".TXT", std::to_string(i)});
  dir_.write("BIG.ECS", stored_archive(entries));
  RunResult r = shell("\"$QZ\" v BIG '*.*' >small/list.txt 2>run.err; echo $? >run.status", &disk);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir_.read("run.status"), "2\n");
  EXPECT_TRUE(ends_with(dir_.read("run.err"), kFailure)) << dir_.read("run.err");
}

TEST_F(OutputErrors, StandardOutputThatTakesEverythingChangesNothing) {
  RunResult r = shell("\"$QZ\" v ARC '*.*' >list.txt 2>run.err; echo $? >run.status");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir_.read("run.status"), "0\n") << dir_.read("run.err");
  EXPECT_NE(dir_.read("list.txt").find("   2 files"), std::string::npos);
}

}  // namespace
}  // namespace qz::test

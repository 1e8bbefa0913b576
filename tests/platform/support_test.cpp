// The shared test support itself, run on /bin/sh instead of the archiver.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/qz_test.h"

namespace qz::test {
namespace {

// The scripts below reach /bin/sh through its -c argument, so their output, exit codes and signals
// are known in advance.
RunOptions shell() {
  RunOptions o;
  o.binary = "/bin/sh";
  return o;
}

TEST(Support, RunSeparatesStreamsStatusInputAndEnvironment) {
  TempDir dir;
  RunOptions o = shell();
  o.cwd = dir.path();
  o.env = {{"QZ_SUPPORT_VAR", "v1"}};
  o.stdin_from_data = true;
  o.stdin_data = "from stdin\n";
  // cat returns only at end of input, so the script gets past it only if standard input is closed
  // after the data. The relative redirect puts "here" in o.cwd.
  RunResult r = run_qz({"-c", "cat; echo $QZ_SUPPORT_VAR; echo oops >&2; pwd > here; exit 3"}, o);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "from stdin\nv1\n");
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_TRUE(dir.exists("here"));
  EXPECT_FALSE(r.timed_out);
}

TEST(Support, NoTerminalWithoutPtyAndTimeouts) {
  RunOptions o = shell();
  // A failed redirection on exec ends the shell that runs it; the parentheses confine that to a
  // subshell, so the else branch still reports.
  RunResult r = run_qz({"-c", "if (exec 3</dev/tty) 2>/dev/null; then echo has-tty; else echo no-tty; fi"}, o);
  EXPECT_EQ(r.out, "no-tty\n");
  o.timeout_seconds = 0.5;
  r = run_qz({"-c", "sleep 30"}, o);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.term_signal, SIGKILL);
}

TEST(Support, SignalWhenTextAppears) {
  RunOptions o = shell();
  o.signal = SIGTERM;
  o.signal_when_output = "ready";
  RunResult r = run_qz({"-c", "echo ready >&2; sleep 20"}, o);
  EXPECT_TRUE(r.signal_sent);
  EXPECT_EQ(r.term_signal, SIGTERM);
}

TEST(Support, SignalWhenFileAppears) {
  TempDir dir;
  RunOptions o = shell();
  o.cwd = dir.path();
  o.signal = SIGINT;
  o.signal_when_file = dir / "made";
  // The trap is set before "made" exists, so the signal cannot come ahead of its handler. A trap
  // waits for the foreground command to end, hence the short sleeps.
  RunResult r = run_qz({"-c", "trap 'echo got-int; exit 4' INT; touch made; while :; do sleep 0.05; done"}, o);
  EXPECT_TRUE(r.signal_sent);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, "got-int\n");
}

TEST(Support, PtyRunTypesAnswersToPrompts) {
  RunOptions o = shell();
  // Raw mode lets dd return after one byte without Enter, and -echo keeps the typed keys out of
  // the captured text.
  o.keys = {{"Continue?", "y"}, {"Again?", "n"}};
  // Reads one key at a time in raw mode, as the archiver does.
  const char* script =
      "printf 'Continue? ' >&2; stty raw -echo; a=$(dd bs=1 count=1 2>/dev/null); stty sane;"
      "printf 'Again? ' >&2; stty raw -echo; b=$(dd bs=1 count=1 2>/dev/null); stty sane;"
      "echo \"[$a$b]\"";
  RunResult r = run_qz_pty({"-c", script}, o);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "[yn]\n");
  EXPECT_EQ(r.err, "Continue? Again? ");
}

TEST(Support, FilesEqual) {
  TempDir dir;
  dir.write("a", "same");
  dir.write("b", "same");
  dir.write("c", "other");
  EXPECT_TRUE(files_equal(dir / "a", dir / "b"));
  EXPECT_FALSE(files_equal(dir / "a", dir / "c"));
  EXPECT_FALSE(files_equal(dir / "a", dir / "missing"));
  // write() has to create both parent directories; list() names the direct entry only.
  dir.write("deep/er/file", "x");
  EXPECT_EQ(dir.list("deep"), std::vector<std::string>{"er"});
}

}  // namespace
}  // namespace qz::test

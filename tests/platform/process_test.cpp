/*
 * Checks how a process ends and what still reaches its output. Code that ends the process runs in
 * a forked child, whose standard output goes into a pipe; the parent collects the text and the
 * exit status and compares them. The memory limit test runs in the test process itself and so has
 * to undo its override.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/stream.h"
#include "support/qz_test.h"

namespace qz::platform {
namespace {

// The output of a child process that ends through `body`, and its status.
struct Ended {
  std::string out;
  // Stays -1 when the pipe cannot be made, and is -1 too when a signal ended the child.
  int status = -1;
};

template <typename Body>
Ended in_child(Body body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    close(fds[1]);
    body();
    // _exit skips exit handlers and buffered output, so a body that returns shows up as plain
    // status 99.
    _exit(99);  // body must end the process itself
  }
  // While the parent held this end open, the read loop below would never see the end of the
  // output.
  close(fds[1]);
  Ended e;
  char buf[256];
  // Drained before waitpid: a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) e.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return e;
}

TEST(Process, ExitRunsHandlersInReverseAndFlushesStreams) {
  Ended e = in_child([] {
    register_exit_handler([] { std_out().print("first-registered "); });
    register_exit_handler([] { std_out().print("second-registered "); });
    std_out().print("buffered ");
    exit_process(5);
  });
  EXPECT_EQ(e.status, 5);
  EXPECT_EQ(e.out, "buffered second-registered first-registered ");
}

TEST(Process, StandardOutputGoesBeforeEachErrorWrite) {
  Ended e = in_child([] {
    // With one pipe for both, the text collected shows the true order of the writes.
    dup2(1, 2);  // both streams to one pipe, as with 2>&1
    std_out().print("listing line\n");
    std_err().print("report line\n");
    std_out().print("second");
    std_err().put('.');
    std_out().print("third");
    std_err().write_direct("!", 1);
    exit_process(0);
  });
  EXPECT_EQ(e.out, "listing line\nreport line\nsecond.third!");
}

TEST(Process, ReturningFromMainStillFlushesStandardOutput) {
  Ended e = in_child([] {
    std_out().print("not lost");
    exit(0);  // what a return from main does
  });
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out, "not lost");
}

TEST(Process, ExitFlushesFilesStillOpen) {
  test::TempDir dir;
  std::string path = dir / "open.txt";
  Ended e = in_child([&] {
    Stream* s = create_stream(path.c_str(), 0);
    if (s == nullptr) _exit(7);
    s->print("kept");
    exit_process(0);
  });
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(dir.read("open.txt"), "kept");
}

TEST(Process, LargestFreeBlockIsAmpleUnlessLimited) {
  EXPECT_GE(largest_free_block(), size_t{164864});
  set_largest_free_block_for_tests(100000);
  EXPECT_EQ(largest_free_block(), 100000u);
  set_largest_free_block_for_tests(0);
  EXPECT_GE(largest_free_block(), size_t{164864});
}

}  // namespace
}  // namespace qz::platform

#include "platform/interrupt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/stream.h"

namespace qz::platform {
namespace {

struct BreakTaken {};

int g_calls = 0;
void throwing_handler() {
  ++g_calls;
  throw BreakTaken{};
}

// Every test starts with the handler in place, checking off, nothing pending.
class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = 0;
    install_break_handler(throwing_handler);
    set_break_checking(false);
    discard_break();
  }
  void TearDown() override {
    set_break_checking(false);
    discard_break();
    // Ctrl-C on the test run ends it again.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
  }
};

TEST_F(Interrupt, CheckingOnRunsTheHandlerOnceAndSwitchesItselfOff) {
  EXPECT_FALSE(set_break_checking(true));
  raise(SIGINT);
  EXPECT_TRUE(break_pending());
  EXPECT_THROW(poll_break(), BreakTaken);
  EXPECT_EQ(g_calls, 1);
  EXPECT_FALSE(break_checking());  // a second break cannot restart the clean-up
  EXPECT_NO_THROW(poll_break());
  EXPECT_TRUE(break_pending());
}

TEST_F(Interrupt, CheckingOffDefersUntilItIsOn) {
  raise(SIGTERM);
  EXPECT_NO_THROW(poll_break());
  EXPECT_EQ(g_calls, 0);
  set_break_checking(true);
  EXPECT_THROW(poll_break(), BreakTaken);
}

TEST_F(Interrupt, PlatformCallsNoticeAPendingBreak) {
  set_break_checking(true);
  raise(SIGHUP);
  uint8_t byte;
  Stream* m = memory_stream(&byte, 1);  // memory: no system call, no check
  EXPECT_NO_THROW(m->get());
  close_stream(m);
  EXPECT_THROW(duplicate_handle(0), BreakTaken);
}

TEST_F(Interrupt, ABlockingReadReturnsToTheHandler) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t killer = fork();
  ASSERT_GE(killer, 0);
  if (killer == 0) {
    // Ctrl-C once the parent sleeps, that is, waits in the read.
    const std::string stat = "/proc/" + std::to_string(getppid()) + "/stat";
    for (int i = 0; i < 20000; ++i) {
      std::ifstream in(stat);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const size_t close = text.rfind(')');
      if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S') break;
      usleep(500);
    }
    kill(getppid(), SIGINT);
    _exit(0);
  }
  set_break_checking(true);
  Stream* s = stream_on_handle(fds[0], "rb");
  ASSERT_NE(s, nullptr);
  EXPECT_THROW(s->get(), BreakTaken);  // the read came back with EINTR
  int status;
  waitpid(killer, &status, 0);
  close_stream(s);
  close(fds[1]);
}

TEST(InterruptIgnored, IgnoreBreaksDiscardsThemForGood) {
  // In a child: ignoring cannot be undone within a process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    install_break_handler([] { _exit(9); });
    set_break_checking(true);
    ignore_breaks();
    raise(SIGINT);
    set_break_checking(true);
    poll_break();
    _exit(break_pending() ? 8 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(InterruptIgnored, SignalsIgnoredAtStartStayIgnored) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);  // as under nohup
    install_break_handler([] { _exit(9); });
    set_break_checking(true);
    raise(SIGHUP);
    poll_break();
    if (break_pending()) _exit(8);
    raise(SIGINT);  // still a break
    poll_break();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9);
}

}  // namespace
}  // namespace qz::platform

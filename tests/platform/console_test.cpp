/*
 * Tests key input, console names, the replacement of standard input and the device queries.
 * Whatever depends on the controlling terminal runs in a forked child that calls setsid first, so
 * it has no terminal unless it is handed a pseudo-terminal. The child reports through a pipe or
 * its exit status, and the parent makes the checks.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/stream.h"
#include "support/qz_test.h"

namespace qz::platform {
namespace {

// Runs read_key in a child of its own session (with the terminal `slave`
// as its controlling terminal, or none) and returns what it read, or -2
// when the child did not finish.
struct KeyRun {
  int key = -2;
  bool mode_restored = false;
};

KeyRun run_read_key(const char* slave, int master, const std::string& typed) {
  int result[2];
  if (pipe(result) != 0) return {};
  pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    // TIOCSCTTY works only for a session leader that has no controlling terminal yet, so the new
    // session must come before it.
    setsid();
    if (slave != nullptr) {
      int tty = open(slave, O_RDWR);
      if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(3);
    }
    int key = read_key();
    bool restored = true;
    if (slave != nullptr) {
      termios mode {};
      // /dev/tty opens only when the session has a controlling terminal. The mode is read here,
      // before the child exits, to see what read_key left behind.
      int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
      restored = tty >= 0 && tcgetattr(tty, &mode) == 0 && (mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
    }
    int out[2] = {key, restored ? 1 : 0};
    ssize_t n = write(result[1], out, sizeof out);
    // _exit skips the exit handlers and stream buffers inherited from the parent, which would
    // otherwise run or be written twice.
    _exit(n == sizeof out ? 0 : 4);
  }
  // With the parent's copy of the write end closed, a child that dies early ends the pipe. The
  // read then returns 0 and key stays -2, with no wait for the full ten seconds.
  close(result[1]);
  if (master >= 0) {
    // Type only once the child reads key by key (after it discarded
    // type-ahead), the way a person answers a question they can see.
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      termios mode {};
      // The master side reports the modes of the shared terminal, so a cleared ICANON shows that
      // the child is ready.
      if (tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) == 0) break;
      usleep(5000);
    }
    ssize_t n = write(master, typed.data(), typed.size());
    (void)n;
  }
  KeyRun run;
  pollfd p{result[0], POLLIN, 0};
  if (poll(&p, 1, 10000) == 1) {
    int in[2];
    if (read(result[0], in, sizeof in) == sizeof in) {
      run.key = in[0];
      run.mode_restored = in[1] == 1;
    }
  } else {
    // Without the kill, waitpid below could block for ever on a child still waiting for a key.
    kill(child, SIGKILL);
  }
  int status;
  waitpid(child, &status, 0);
  close(result[0]);
  return run;
}

TEST(Console, ReadKeyWithoutATerminalAnswersAtOnce) {
  auto start = std::chrono::steady_clock::now();
  KeyRun run = run_read_key(nullptr, -1, "");
  EXPECT_EQ(run.key, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Console, ReadKeyTakesOneKeyWithoutEchoAndRestoresTheTerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  struct Case {
    std::string typed;
    int key;
  };
  // Code 3 can arrive as a key only if the terminal does not turn it into an interrupt signal
  // while read_key waits.
  const Case cases[] = {{"y", 'y'}, {"N", 'N'}, {"\x03", 3}};  // Ctrl-C comes as code 3
  for (const Case& c : cases) {
    KeyRun run = run_read_key(slave.c_str(), master, c.typed);
    EXPECT_EQ(run.key, c.key);
    EXPECT_TRUE(run.mode_restored);
  }
  // Nothing was echoed back.
  int flags = fcntl(master, F_GETFL);
  // A blocking read would hang when there is no echo, which is the expected case.
  fcntl(master, F_SETFL, flags | O_NONBLOCK);
  char buf[64];
  EXPECT_LE(read(master, buf, sizeof buf), 0);
  close(master);
}

// The exit status of a child (in a session of its own, without a terminal)
// that runs `body`.
template <typename Body>
int child_status(Body body) {
  pid_t child = fork();
  if (child == 0) {
    setsid();
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal gives -1, which no expected status equals.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Console, ConsoleNameNeedsATerminal) {
  EXPECT_EQ(child_status([] { return open_stream("CON", "rt") == nullptr ? 0 : 1; }), 0);
}

TEST(Console, StandardInputCanBeReplaced) {
  test::TempDir dir;
  dir.write("keys.txt", "a\r\nb");
  std::string path = dir / "KEYS.TXT";
  int status = child_status([&] {
    // The failed reopen comes first, so the second also shows that a failure does not prevent a
    // later success. Each return code names the step that went wrong.
    if (reopen_standard_input((path + ".missing").c_str(), "rt")) return 1;
    if (!reopen_standard_input(path.c_str(), "rt")) return 2;
    Stream& in = std_in();
    // The file is stored as "keys.txt" and asked for as "KEYS.TXT". Text mode turns "\r\n" into a
    // single '\n'.
    if (in.read_char() != 'a' || in.read_char() != '\n' || in.read_char() != 'b') return 3;
    return in.read_char() == -1 ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
}

TEST(Console, DevicesAndEnvironment) {
  EXPECT_FALSE(is_console_handle(-1));
  int null_fd = open("/dev/null", O_RDONLY);
  EXPECT_FALSE(is_console_handle(null_fd));
  // The null device is a character device but not a console, so the two queries must differ.
  EXPECT_TRUE(is_character_device(null_fd));
  close(null_fd);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_FALSE(is_character_device(fds[0]));
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(is_character_device(-1));
  EXPECT_EQ(switch_character(), '-');
  setenv("QZ_PLATFORM_TEST_VAR", "value", 1);
  EXPECT_STREQ(get_environment("QZ_PLATFORM_TEST_VAR"), "value");
  EXPECT_EQ(get_environment("QZ_PLATFORM_TEST_UNSET_VAR"), nullptr);
}

}  // namespace
}  // namespace qz::platform

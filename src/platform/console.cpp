// The console: terminal tests, the keyboard and the environment.
#include "platform/console.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dir_cache.h"
#include "platform/interrupt.h"
#include "platform/stream.h"
#include "platform/sys_io.h"

namespace qz::platform {
namespace {

constexpr const char* kTerminal = "/dev/tty";

// Raw, no echo, one byte at a time.  ISIG is off as well, so that Ctrl-C
// arrives as the key code 3, which the caller treats as an abort.
termios raw_mode(termios mode) {
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

}  // namespace

bool is_console_handle(int handle) { return isatty(handle) == 1; }

bool is_character_device(int handle) {
  poll_break();
  struct stat st {};
  return fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
}

int read_key() {
  send_held_error_output();  // the question goes out before the wait
  poll_break();
  // While a question waits, anyone may change the disk: what this process
  // found missing just before is asked again afterwards.
  dir_cache::forget_missing();
  int fd = sys::open_file(kTerminal, O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;  // no controlling terminal
  termios saved {};
  // A process in the background would be stopped by its terminal: answer
  // as if there were none rather than hang.
  if (tcgetattr(fd, &saved) != 0 || tcgetpgrp(fd) != getpgrp()) {
    sys::close_file(fd);
    return -1;
  }
  tcflush(fd, TCIFLUSH);  // type-ahead is not an answer
  termios raw = raw_mode(saved);
  int key = -1;
  for (;;) {
    tcsetattr(fd, TCSANOW, &raw);
    unsigned char byte = 0;
    ssize_t n = ::read(fd, &byte, 1);
    int error = errno;
    tcsetattr(fd, TCSANOW, &saved);
    if (n == 1) {
      key = byte;
      break;
    }
    if (n < 0 && error == EINTR) {
      // The terminal is back in its own mode before the break handler runs
      // (it does not return when it takes the break).
      if (break_pending() && break_checking()) {
        sys::close_file(fd);  // runs the handler
        return -1;
      }
      continue;
    }
    break;  // end of input or an error: no key
  }
  sys::close_file(fd);
  return key;
}

char switch_character() { return '-'; }

const char* get_environment(const char* name) { return std::getenv(name); }

}  // namespace qz::platform

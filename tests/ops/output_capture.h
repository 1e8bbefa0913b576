// Captures what the program writes to a standard handle (1 or 2) while the
// object lives: the handle is pointed at a temporary file with dup2 and put
// back afterwards.  The platform streams are flushed on both sides, so
// buffered and direct writes all land in the file in order.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "platform/stream.h"

namespace qz::test {

class OutputCapture {
 public:
  explicit OutputCapture(int fd) : fd_(fd) {
    flush();
    char name[] = "/tmp/qz_capture_XXXXXX";
    file_ = mkstemp(name);
    if (file_ < 0) throw std::runtime_error("mkstemp");
    unlink(name);
    saved_ = dup(fd_);
    dup2(file_, fd_);
  }
  ~OutputCapture() {
    flush();
    dup2(saved_, fd_);
    close(saved_);
    close(file_);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Everything written so far; the capture goes on.
  std::string text() {
    flush();
    std::string out;
    char buffer[4096];
    for (off_t at = 0;;) {
      ssize_t n = pread(file_, buffer, sizeof buffer, at);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
      at += n;
    }
    return out;
  }

 private:
  void flush() {
    if (fd_ == 1) platform::std_out().flush();
    if (fd_ == 2) platform::std_err().flush();
  }

  int fd_;
  int file_ = -1;
  int saved_ = -1;
};

}  // namespace qz::test

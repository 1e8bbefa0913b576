// A break is never taken while a stream is being set up on a handle: the
// clean-up would then run before the caller holds the stream (a file just
// created could not be removed) or while a standard stream it prints to is
// half built.  The break waits for the next call instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "platform/interrupt.h"
#include "platform/stream.h"

namespace qz::platform {
namespace {

struct BreakTaken {};

void throwing_handler() { throw BreakTaken{}; }

TEST(StreamBreak, SettingUpAStreamOnAHandleLeavesAPendingBreakForTheNextCall) {
  install_break_handler(throwing_handler);
  discard_break();
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  set_break_checking(true);
  raise(SIGINT);
  Stream* s = nullptr;
  EXPECT_NO_THROW(s = stream_on_handle(fd, "wb"));
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(break_pending());
  EXPECT_THROW(poll_break(), BreakTaken);  // taken at the next call
  set_break_checking(false);
  discard_break();
  close_stream(s);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
}

}  // namespace
}  // namespace qz::platform

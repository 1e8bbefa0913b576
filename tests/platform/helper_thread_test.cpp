// Helper threads and the one file service they call.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/helper_thread.h"
#include "platform/stream.h"
#include "support/qz_test.h"

namespace qz::platform {
namespace {

// The thread writes into seen and the test reads it only after join(), which orders the two, so
// plain bools are enough. seen must outlive the thread.
TEST(HelperThread, RunsWithEverySignalBlocked) {
  struct Seen {
    bool ran = false;
    bool interrupt_blocked = false;
    bool terminate_blocked = false;
  } seen;
  HelperThread thread;
  ASSERT_TRUE(thread.start(
      [](void* context) {
        auto& s = *static_cast<Seen*>(context);
        sigset_t mask;
        // With a null new set the call changes nothing and only reports the current mask.
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        s.ran = true;
        s.interrupt_blocked = sigismember(&mask, SIGINT) == 1;
        s.terminate_blocked = sigismember(&mask, SIGTERM) == 1;
      },
      &seen));
  thread.join();
  EXPECT_TRUE(seen.ran);
  EXPECT_TRUE(seen.interrupt_blocked);
  EXPECT_TRUE(seen.terminate_blocked);
  // The starting thread keeps its own mask.
  sigset_t mine;
  pthread_sigmask(SIG_SETMASK, nullptr, &mine);
  // A new thread inherits the mask of its creator, so blocking signals around the start is one way
  // to get there; this catches a mask that was not put back.
  EXPECT_EQ(sigismember(&mine, SIGINT), 0);
}

TEST(WorkerThreads, TheEnvironmentSetsTheCountWhenItHoldsAPositiveNumber) {
  // The fallback depends on the machine, so it is computed here under the same cap instead of
  // being written as a number.
  const unsigned processors = std::min(usable_processors(), kMostWorkerThreads);
  struct Case {
    const char* value;  // null: unset
    unsigned threads;
  };
  // Only a string made up of digits counts: "007" gives 7, while a sign, a space or a letter falls
  // back to the processors, as zero does. Larger values are cut to 64, even the twenty nines,
  // which overflow 64 bits.
  const std::vector<Case> cases{
      {nullptr, processors}, {"", processors},    {"1", 1},           {"3", 3},
      {"007", 7},            {"64", 64},          {"65", 64},         {"99999999999999999999", 64},
      {"0", processors},     {"00", processors},  {"-2", processors}, {"+2", processors},
      {" 2", processors},    {"2 ", processors},  {"2x", processors}, {"two", processors},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    if (c.value == nullptr) {
      unsetenv("QZ_THREADS");
    } else {
      setenv("QZ_THREADS", c.value, 1);
    }
    EXPECT_EQ(worker_threads(), c.threads);
  }
  // The environment belongs to the whole process, so a value left behind would reach later tests.
  unsetenv("QZ_THREADS");
}

TEST(HelperFile, OpensOnlyRegularFilesThatFitAndReadsThemInPieces) {
  test::TempDir dir;
  dir.write("TEN", "0123456789");
  dir.write("SIXTEEN", std::string(16, 's'));
  dir.write("SEVENTEEN", std::string(17, 's'));
  dir.write("EMPTY", "");
  dir.make_dir("DIR");
  // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0600), 0);
  struct Case {
    const char* name;
    bool opens;
    size_t size;
  };
  const std::vector<Case> cases{
      {"TEN", true, 10}, {"SIXTEEN", true, 16}, {"SEVENTEEN", false, 0}, {"EMPTY", true, 0},
      {"DIR", false, 0}, {"FIFO", false, 0},    {"MISSING", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HelperFile file;
    const std::string path = dir / c.name;
    // The limit is inclusive: 16 bytes open, 17 do not.
    ASSERT_EQ(file.open(path.c_str(), 16), c.opens);
    if (!c.opens) continue;
    // Pieces of 7 bytes: full ones until the last, which comes short.
    std::string read;
    // TEN arrives as 7 and 3 bytes, SIXTEEN as 7, 7 and 2, and EMPTY ends with 0 at once.
    uint8_t piece[7];
    long got = 0;
    while ((got = file.read(piece, sizeof piece)) == static_cast<long>(sizeof piece)) {
      read.append(reinterpret_cast<char*>(piece), sizeof piece);
    }
    // An error of -1 ends the loop too, and the cast below would turn it into a huge length.
    ASSERT_GE(got, 0);
    read.append(reinterpret_cast<char*>(piece), static_cast<size_t>(got));
    EXPECT_EQ(read, dir.read(c.name));
    EXPECT_EQ(file.read(piece, sizeof piece), 0);
    // The main thread's open describes the same file in the same state.
    OpenedFile opened;
    Stream* s = open_stream(path.c_str(), "rb", opened);
    ASSERT_NE(s, nullptr);
    close_stream(s);
    EXPECT_TRUE(opened.identity == file.identity());
    EXPECT_EQ(file.identity().size, c.size);
    file.close();
    EXPECT_EQ(file.read(piece, sizeof piece), -1);
  }
}

TEST(HelperFile, AnIdentityChangesWithTheFile) {
  test::TempDir dir;
  dir.write("F", "first");
  HelperFile file;
  ASSERT_TRUE(file.open((dir / "F").c_str(), 16));
  const FileIdentity before = file.identity();
  const time_t stamp = dir.mtime("F");
  // File times come from a clock that ticks every few milliseconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  dir.write("F", "other");  // the same size
  dir.set_mtime("F", stamp);  // and the same modification time
  // Opened again without a close() in between. With size and modification time equal, the identity
  // must differ by something else.
  ASSERT_TRUE(file.open((dir / "F").c_str(), 16));
  EXPECT_FALSE(before == file.identity());
}

}  // namespace
}  // namespace qz::platform

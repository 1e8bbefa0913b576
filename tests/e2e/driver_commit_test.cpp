// The commit protocol on the real binary: leftovers at the temporary names,
// the hard-link hold, the atomic replacement, the copy across file systems,
// the kept archive (status 3), interruptions, M's deletions and the lock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

// The tests expect these exact names beside the archive or in the work directory. A leftover that
// is moved aside keeps the stem and takes a number as its extension, as in QZTMP)1(.001.
const char* const kHold = "QZTMP)1(.ECS";
const char* const kBuild = "QZTMP)2(.ECS";

// Two equal results mean the same file on one file system, which equal contents can't show. stat
// follows symbolic links, and 0 stands for a failed call.
ino_t inode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Text that compresses, but slowly enough to be interrupted part-way.
std::string large_text(size_t size, uint32_t seed = 1) {
  static const char* const words[] = {"archive ", "entry ", "header ", "window ", "match ", "tree ",
                                      "block ",   "code ",  "length ", "table ",  "bits ",  "\n"};
  std::string out;
  // The last round may overshoot: from size - 1 it adds at most an eight-byte word and five
  // digits, ending at size + 12. The reserve covers that, and resize below cuts the text to the
  // exact length.
  out.reserve(size + 16);
  uint32_t x = seed;
  while (out.size() < size) {
    // The generator wraps modulo 2^32, so a seed gives the same text on every run. Seed 1 gives
    // 1103527590: its upper half is 16838, and 16838 % 12 = 2 picks "header ". Bits 8 to 15 hold
    // 126, not below 40, so no number follows.
    x = x * 1103515245u + 12345u;
    out += words[(x >> 16) % 12];
    if (((x >> 8) & 0xFF) < 40) out += std::to_string(x % 100000);
  }
  out.resize(size);
  return out;
}

// Bytes that do not compress at all.
std::string noise(size_t size, uint32_t seed = 7) {
  std::string out(size, '\0');
  uint32_t x = seed;
  for (char& c : out) {
    // A xorshift step maps zero to zero, so the seed must not be 0 or every byte would be 0. Seed
    // 7 becomes 0xE007, stays so after the right shift, then turns into 0x1CE0E7, and the first
    // byte is 0xE7.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return out;
}

// kSecondOnly is what deleting ONE.TXT from kTwoEntries must leave, byte for byte, so the tests
// can compare whole archives instead of parsing them.
const std::string kTwoEntries = stored_archive({{"ONE.TXT", "1"}, {"TWO.TXT", "2"}});
const std::string kSecondOnly = stored_archive({{"TWO.TXT", "2"}});

TEST(DriverCommit, ALeftoverHoldThatIsALinkToTheArchiveIsRemoved) {
  TempDir dir;
  write_file(dir / "ARC.ECS", kTwoEntries);
  // The hard link gives the archive a second name for the same inode. Removing the hold therefore
  // loses no data, and no "Moved" message may appear.
  ASSERT_EQ(link((dir / "ARC.ECS").c_str(), (dir / kHold).c_str()), 0);
  RunResult r = run_qz({"d", "arc", "one.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Moved"), std::string::npos) << r.err;
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"ARC.ECS"}));
  EXPECT_EQ(read_file(dir / "ARC.ECS"), kSecondOnly);
}

// A hold file that is no link to the archive may be its only copy: it is
// moved aside.  A build file, under the directory's lock, is a dead run's
// and goes.
TEST(DriverCommit, ALeftoverHoldIsMovedAsideAndALeftoverBuildFileRemoved) {
  TempDir dir;
  write_file(dir / "ARC.ECS", kTwoEntries);
  dir.write(kHold, "maybe the only copy of an archive");
  dir.write(kBuild, "an older build");
  // With .001 taken, the hold has to go to .002. An existing leftover must not be overwritten, and
  // both contents are checked below.
  dir.write("QZTMP)1(.001", "an earlier leftover");
  RunResult r = run_qz({"d", "arc", "one.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Moved a leftover temporary file aside to QZTMP)1(.002\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("QZTMP)2("), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("QZTMP)1(.002"), "maybe the only copy of an archive");
  EXPECT_EQ(dir.read("QZTMP)1(.001"), "an earlier leftover");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"ARC.ECS", "QZTMP)1(.001", "QZTMP)1(.002"}));
  EXPECT_EQ(read_file(dir / "ARC.ECS"), kSecondOnly);
}

TEST(DriverCommit, SymbolicLinksPlantedAtTheTemporaryNamesAreNeverFollowed) {
  TempDir dir;
  write_file(dir / "ARC.ECS", kTwoEntries);
  dir.write("victim", "keep me");
  // The target is relative and resolves inside this directory, so a run that opened either
  // temporary name through its link and wrote there would change "victim".
  ASSERT_EQ(symlink("victim", (dir / kHold).c_str()), 0);
  ASSERT_EQ(symlink("victim", (dir / kBuild).c_str()), 0);
  RunResult r = run_qz({"d", "arc", "one.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.read("victim"), "keep me");
  EXPECT_EQ(read_file(dir / "ARC.ECS"), kSecondOnly);
  struct stat st {};
  // lstat looks at the link itself, where stat would report on "victim". Both links must have been
  // moved aside as links, the one at the build name too, although a plain file there is simply
  // removed.
  ASSERT_EQ(lstat((dir / "QZTMP)1(.001").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat((dir / "QZTMP)2(.001").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(DriverCommit, NothingChangedLeavesTheVerySameFileAndNoTemporaryName) {
  TempDir dir;
  write_file(dir / "ARC.ECS", kTwoEntries);
  dir.write("one.txt", "older on disk");
  dir.set_mtime("one.txt", 600000000);  // 1989, older than the entry (1995)
  ino_t before = inode_of(dir / "ARC.ECS");
  RunResult r = run_qz({"u", "arc", "one.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "ARC.ECS"), kTwoEntries);
  // A rebuilt archive with identical bytes would pass the content check above; only the unchanged
  // inode shows that the file was left in place.
  EXPECT_EQ(inode_of(dir / "ARC.ECS"), before);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"ARC.ECS", "one.txt"}));
}

TEST(DriverCommit, AChangeReplacesTheArchiveAndKeepsItsPrefix) {
  TempDir dir;
  // The length is four letters plus three control bytes. The prefix stands before the first entry
  // and must come through the rebuild unchanged.
  const std::string prefix("stub\x1a\x01\x02", 7);
  write_file(dir / "ARC.ECS", prefix + kTwoEntries);
  ino_t before = inode_of(dir / "ARC.ECS");
  RunResult r = run_qz({"d", "arc", "one.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "ARC.ECS"), prefix + kSecondOnly);
  EXPECT_NE(inode_of(dir / "ARC.ECS"), before);  // a new file put in place in one step
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"ARC.ECS"}));

  // Deleting the last entry leaves prefix and end byte only: the archive goes.
  RunResult last = run_qz({"d", "arc", "two.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(last.exit_code, 0) << last.err;
  EXPECT_TRUE(dir.list().empty());
}

TEST(DriverCommit, AnAddingRunThatFindsNothingLeavesNothing) {
  TempDir dir;
  RunResult r = run_qz({"u", "new", "nomatch"}, {.cwd = dir.path()});
  // Neither an empty archive nor a temporary file may remain when there was no archive before and
  // no file matched.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(dir.list().empty());
}

TEST(DriverCommit, TheBuildFileFallsBackToTheCurrentDirectory) {
  TempDir dir;
  dir.write("sub/ARC.ECS", kTwoEntries);
  RunResult r = run_qz({"d", "sub/arc", "one.txt"},
                       {.cwd = dir.path(), .env = {{"TMP", dir / "no/such/directory"}}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "sub/ARC.ECS"), kSecondOnly);
  // Both the current directory and the archive's own are listed, so a build file left behind in
  // either one fails the test.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"sub"}));
  EXPECT_EQ(dir.list("sub"), (std::vector<std::string>{"ARC.ECS"}));
}

// A work directory on another file system (a small disk of the preloaded
// module, with room enough: a rename between it and anywhere else fails as
// across file systems).
class DriverCopyAcross : public ::testing::Test {
 protected:
  // The environment is assigned before apply is called, so that the assignment can't wipe out
  // anything apply puts into the options.
  RunOptions in_dir() const {
    RunOptions o{.cwd = dir_.path(), .env = {{"TMP", work_}}};
    disk_.apply(o);
    return o;
  }
  // The order of these members matters: disk_ is built from other_, and work_ from disk_. Members
  // are initialised in the order of declaration and destroyed in reverse, so the disk goes before
  // the directory that holds it.
  TempDir dir_, other_;
  SmallDisk disk_{other_, "work", "1024m"};
  const std::string work_ = disk_.path();
};

TEST_F(DriverCopyAcross, TheNewArchiveIsCopiedBesideTheOldAndRenamedOverIt) {
  write_file(dir_ / "ARC.ECS", kTwoEntries);
  RunResult r = run_qz({"d", "arc", "one.txt"}, in_dir());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // This message is the proof that the copying path was taken; the resulting archive alone would
  // look the same after a plain rename.
  EXPECT_NE(r.err.find("Copying the new archive into place ... done\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir_ / "ARC.ECS"), kSecondOnly);
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"ARC.ECS"}));
  EXPECT_TRUE(other_.list("work").empty()) << "the work directory must be empty";

  // -w- builds beside the archive again: no copy.
  RunResult local = run_qz({"d", "arc", "two.txt", "-w-"}, in_dir());
  // TWO.TXT was the last entry, so the archive itself goes and the directory ends up empty.
  EXPECT_EQ(local.exit_code, 0) << local.err;
  EXPECT_EQ(local.err.find("Copying"), std::string::npos);
  EXPECT_TRUE(dir_.list().empty());
}

TEST_F(DriverCopyAcross, AnInterruptDuringTheCopyIsIgnored) {
  // Noise stays at about 1 MiB when packed, so that the copy takes more than one write and the
  // fault at the second one can strike.
  dir_.write("big.bin", noise(1 << 20));
  RunOptions o = in_dir();
  // Ctrl-C just before the second write of the copy beside the archive.
  o.env.push_back({"QZ_FAULT_CUT", "write:2:sigint"});
  // The full path matters: the file built in the work directory has the same base name, and only
  // writes to the copy beside the archive are to count.
  o.env.push_back({"QZ_FAULT_PATH", dir_.path() + "/" + kBuild});
  // The mark lies outside dir_, whose listing is compared exactly below. Without the mark, a run
  // in which the signal never came would pass as one that ignored it.
  o.env.push_back({"QZ_FAULT_MARK", other_ / "cut"});
  RunResult r = run_qz({"a", "-z", "arc", "big.bin"}, o);
  ASSERT_TRUE(other_.exists("cut")) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find(" done\n"), std::string::npos) << r.err;
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"arc.ECS", "big.bin"}));
  dir_.make_dir("out");
  // This run uses fresh options, without the small disk or the fault, so it judges only the
  // archive that the interrupted run put in place.
  RunResult back = run_qz({"e", "arc", "out/", "+"}, {.cwd = dir_.path(), .timeout_seconds = 300});
  EXPECT_EQ(back.exit_code, 0) << back.err;
  EXPECT_TRUE(files_equal(dir_ / "big.bin", dir_ / "out/BIG.BIN"));
}

TEST(DriverCommitKept, TooLittleRoomForTheCopyKeepsTheNewArchiveWithStatusThree) {
  TempDir dir, work;
  SmallDisk disk(dir, "small", "64k");
  const std::string& small = disk.path();

  write_file(small + "/ARC.ECS", kTwoEntries);
  // 200000 bytes of noise can't shrink to fit the 64k disk (65536 bytes), while the build in the
  // ordinary work directory succeeds. Only the final copy can fail.
  work.write("big.bin", noise(200000));
  RunOptions o{.cwd = work.path(), .env = {{"TMP", work.path()}}};
  disk.apply(o);
  RunResult r = run_qz({"a", small + "/arc", work / "big.bin"}, o);
  EXPECT_EQ(r.exit_code, 3) << r.err;
  std::string kept = work / kBuild;
  EXPECT_NE(r.err.find(kept), std::string::npos) << r.err;
  EXPECT_EQ(read_file(small + "/ARC.ECS"), kTwoEntries);
  ASSERT_TRUE(work.exists(kBuild));
  // The kept file must hold the whole new archive: the noise does not compress, so with its header
  // the result is larger than the input.
  EXPECT_GT(read_file(kept).size(), 200000u);
  EXPECT_FALSE(dir.exists(std::string("small/") + kHold));
  EXPECT_FALSE(dir.exists(std::string("small/") + kBuild));
}

TEST(DriverCommitKept, AWorkDirectoryThatFillsUpFailsWithTheOldArchiveIntact) {
  TempDir dir, work;
  SmallDisk disk(work, "full", "64k");
  const std::string& small = disk.path();

  write_file(dir / "ARC.ECS", kTwoEntries);
  // Here the small disk is the work directory, so 300000 bytes overrun it while the archive is
  // still being built. That is status 2 with nothing kept, not status 3.
  dir.write("big.bin", noise(300000));
  RunOptions o{.cwd = dir.path(), .env = {{"TMP", small}}};
  disk.apply(o);
  RunResult r = run_qz({"a", "arc", "big.bin"}, o);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("Write failure : " + small + "/" + kBuild + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "ARC.ECS"), kTwoEntries);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"ARC.ECS", "big.bin"}));
  EXPECT_TRUE(work.list("full").empty());
}

// Nothing newer on disk, so nothing changes, yet every entry is copied into
// the build file: a work directory too small for the copy fails the run as
// any other write failure does, and leaves the archive as it was.
TEST(DriverCommitKept, AnUpdateThatChangesNothingStillNeedsRoomForTheCopy) {
  TempDir dir, work;
  SmallDisk disk(work, "full", "64k");
  const std::string& small = disk.path();

  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 150; ++i) {
    // The names run from E100.BIN to E249.BIN, so E120.BIN is the entry with i = 20. The 150
    // entries hold 150000 bytes of data, more than twice the disk's 65536. Each has its own
    // non-zero seed.
    entries.emplace_back("E" + std::to_string(100 + i) + ".BIN", noise(1000, 11 + static_cast<uint32_t>(i)));
  }
  const std::string archive = stored_archive(entries);
  write_file(dir / "ARC.ECS", archive);
  dir.write("E120.BIN", "older on disk");
  dir.set_mtime("E120.BIN", 600000000);  // 1989, older than the entry (1995)
  RunOptions o{.cwd = dir.path(), .env = {{"TMP", small}}};
  disk.apply(o);
  RunResult r = run_qz({"u", "arc", "E120.BIN"}, o);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("Write failure : " + small + "/" + kBuild + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "ARC.ECS"), archive);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"ARC.ECS", "E120.BIN"}));
  EXPECT_TRUE(work.list("full").empty());
}

TEST(DriverCommitInterrupt, AnInterruptDuringUpdateLeavesTheOldArchiveByteForByte) {
  TempDir dir;
  write_file(dir / "ARC.ECS", kTwoEntries);
  dir.write("big.txt", large_text(40 << 20));
  RunResult r = run_qz({"u", "arc", "big.txt"},
                       {.cwd = dir.path(), .timeout_seconds = 300, .signal = SIGINT, .signal_when_output = "Adding"});
  // If the run had ended before the signal, the checks below would say nothing about interruption,
  // so the test stops here.
  ASSERT_TRUE(r.signal_sent);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("Aborted\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "ARC.ECS"), kTwoEntries);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"ARC.ECS", "big.txt"}));
}

TEST(DriverCommitInterrupt, MoveDeletesOnlyAfterTheCommitAndNeverWhenInterrupted) {
  TempDir dir;
  dir.write("a.txt", "alpha");
  dir.write("big.txt", large_text(40 << 20, 3));
  RunResult cut = run_qz({"m", "arc", "a.txt", "big.txt"},
                         {.cwd = dir.path(), .timeout_seconds = 300, .signal = SIGINT, .signal_when_output = "Adding"});
  ASSERT_TRUE(cut.signal_sent);
  EXPECT_EQ(cut.exit_code, 2) << cut.err;
  // a.txt may already have been packed when the signal came, yet it must still be there, and no
  // arc.ECS may appear.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.txt", "big.txt"}));

  RunResult moved = run_qz({"m", "arc", "a.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(moved.exit_code, 0) << moved.err;
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"arc.ECS", "big.txt"}));
  RunResult back = run_qz({"e", "arc", "a.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(back.exit_code, 0) << back.err;
  // The move deleted a.txt, so this content can only have come out of the archive, where the name
  // is in capitals.
  EXPECT_EQ(dir.read("A.TXT"), "alpha");
}

TEST(DriverCommitInterrupt, AnInterruptDuringExtractRemovesOnlyTheFileBeingWritten) {
  TempDir dir;
  dir.write("a.txt", "alpha");
  dir.write("z.txt", large_text(16 << 20, 5));
  RunResult made = run_qz({"a", "arc", "a.txt", "z.txt"}, {.cwd = dir.path(), .timeout_seconds = 300});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  dir.make_dir("out");
  // The signal waits for Z.TXT to appear, by which time A.TXT is finished. The 16 MiB of text keep
  // the extraction of Z.TXT going long enough to be cut.
  RunResult r = run_qz({"e", "../arc", "+"}, {.cwd = dir / "out", .timeout_seconds = 300, .signal = SIGINT,
                                              .signal_when_file = dir / "out/Z.TXT"});
  ASSERT_TRUE(r.signal_sent);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(dir.list("out"), (std::vector<std::string>{"A.TXT"}));
  EXPECT_EQ(dir.read("out/A.TXT"), "alpha");
}

TEST(DriverCommitLock, ASecondRunWaitsForTheDirectoryLock) {
  TempDir dir;
  write_file(dir / "ARC.ECS", kTwoEntries);
  // A flock belongs to the open file description. Without O_CLOEXEC the program started below
  // would inherit the descriptor and keep the lock alive after the close in the thread.
  int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // The lock is let go once the run is seen waiting for it: a lock request
  // blocked behind ours shows in the system's lock table, with the
  // directory's inode.
  const std::string inode = ":" + std::to_string(inode_of(dir.path())) + " ";
  // A plain bool is enough: while the thread runs only the thread touches it, and the join comes
  // before the test reads it.
  bool seen_waiting = false;
  std::thread release([held, &seen_waiting, &inode] {
    // The time limit lets the lock go even if no waiter is ever seen, so the test fails at
    // seen_waiting instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!seen_waiting && std::chrono::steady_clock::now() < until) {
      const std::string locks = read_file("/proc/locks");
      for (size_t at = 0; at < locks.size() && !seen_waiting;) {
        const size_t end = locks.find('\n', at);
        const std::string line = locks.substr(at, end - at);
        // The colon and the space around the inode keep 123 from matching within 51234 or 1234.
        // The arrow marks a blocked request, so the line for our own held lock doesn't count.
        seen_waiting = line.find("->") != std::string::npos && line.find(inode) != std::string::npos;
        // A last line without a newline gives npos; moving to the end of the text stops the loop,
        // where npos + 1 would wrap to 0 and start again.
        at = end == std::string::npos ? locks.size() : end + 1;
      }
      if (!seen_waiting) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Closing the only descriptor drops the lock. It has to happen in this thread, because the
    // main one is inside run_qz until the waiting program ends.
    close(held);
  });
  RunResult r = run_qz({"d", "arc", "one.txt"}, {.cwd = dir.path()});
  release.join();
  EXPECT_TRUE(seen_waiting);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Waiting for another run"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "ARC.ECS"), kSecondOnly);
}

}  // namespace
}  // namespace qz::test

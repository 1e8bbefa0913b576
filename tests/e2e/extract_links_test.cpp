// Extraction and links: nothing outside the base directory changes through
// a symbolic or hard link planted below it, while a base directory that the
// user names may itself be, or pass through, a symbolic link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

constexpr time_t kOlder = 600000000;  // 1989, older than every entry (1995)

struct stat status_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

mode_t mode_of(const std::string& path) { return status_of(path).st_mode & 07777; }

// An older read-only file outside the base, and a link to it planted below
// the base under the name of a read-only entry.  With -a the entry's
// attributes are set on the file qz wrote; the outside file keeps its mode
// and its bytes, and the link is replaced by the extracted file.
TEST(ExtractLinks, AttributesNeverReachAFileBehindASymbolicLink) {
  for (const char* mode : {"-m1", "-m0"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    dir.write("outside/KEEP.TXT", "outside, keep me\n");
    dir.set_mtime("outside/KEEP.TXT", kOlder);
    ASSERT_EQ(chmod((dir / "outside/KEEP.TXT").c_str(), 0444), 0);
    dir.make_dir("base");
    ASSERT_EQ(symlink("../outside/KEEP.TXT", (dir / "base/PWN.TXT").c_str()), 0);
    write_file(dir / "ARC.ECS", archive_of({stored_entry("PWN.TXT", "from the archive\n", kSomeDosTime, 0x21)}));

    RunOptions options = in_utc(dir);
    options.keys = {{"overwrite?", "Y"}};
    RunResult r = run_on_terminal({"x", "ARC", "base/", "-a", mode, "+"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(mode_of(dir / "outside/KEEP.TXT"), 0444u);
    EXPECT_EQ(dir.read("outside/KEEP.TXT"), "outside, keep me\n");
    const struct stat placed = status_of(dir / "base/PWN.TXT");
    EXPECT_TRUE(S_ISREG(placed.st_mode));
    EXPECT_EQ(placed.st_mode & 0222, 0u) << "the extracted file is read-only";
    EXPECT_EQ(dir.read("base/PWN.TXT"), "from the archive\n");
  }
}

// A plain older read-only file below the base is replaced as before: its
// attributes were cleared for the new data, and -a makes the new file
// read-only again.
TEST(ExtractLinks, APlainReadOnlyFileIsStillReplaced) {
  TempDir dir;
  dir.write("base/RO.TXT", "older\n");
  dir.set_mtime("base/RO.TXT", kOlder);
  ASSERT_EQ(chmod((dir / "base/RO.TXT").c_str(), 0444), 0);
  write_file(dir / "ARC.ECS", archive_of({stored_entry("RO.TXT", "newer\n", kSomeDosTime, 0x21)}));
  RunResult r = run_qz({"x", "ARC", "base/", "-a", "-m1", "+"}, in_utc(dir));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.read("base/RO.TXT"), "newer\n");
  EXPECT_EQ(mode_of(dir / "base/RO.TXT") & 0222, 0u);
}

// On a nearly full disk the new data fits only in the place of the older
// file.  That is where it goes when the older file is a file of its own;
// one that shares its data with a file outside the base (a hard link), or
// a symbolic link, is never written through: the entry is skipped with the
// disk-full report and status 1, and nothing changes.
TEST(ExtractLinks, ANearlyFullDiskNeverWritesThroughALink) {
  TempDir dir;
  SmallDisk disk(dir, "small", "2m");
  const std::string older(600000, 'o');
  std::string newer(400000, 'n');
  for (size_t i = 0; i < newer.size(); i += 97) newer[i] = static_cast<char>('a' + i % 23);
  write_file(dir / "ARC.ECS", archive_of({stored_entry("HL.TXT", newer), stored_entry("SL.TXT", newer),
                                          stored_entry("OWN.TXT", newer)}));
  const std::string base = disk.path() + "/base";
  dir.write("small/outside/KEEP.TXT", older);
  dir.write("small/outside/KEEP2.TXT", older);
  dir.write("small/base/OWN.TXT", older);
  ASSERT_EQ(link((disk.path() + "/outside/KEEP.TXT").c_str(), (base + "/HL.TXT").c_str()), 0);
  ASSERT_EQ(symlink("../outside/KEEP2.TXT", (base + "/SL.TXT").c_str()), 0);
  for (const char* name : {"/outside/KEEP.TXT", "/outside/KEEP2.TXT", "/base/OWN.TXT"}) {
    dir.set_mtime(std::string("small") + name, kOlder);
  }
  disk.leave_free(100000);

  RunOptions o = in_utc(dir);
  disk.apply(o);
  RunResult r = run_qz({"x", "ARC", base + "/", "-m1", "+"}, o);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // (Compared as truths: the texts are too long to print.)
  EXPECT_TRUE(read_file(disk.path() + "/outside/KEEP.TXT") == older);
  EXPECT_TRUE(read_file(disk.path() + "/outside/KEEP2.TXT") == older);
  EXPECT_TRUE(read_file(base + "/HL.TXT") == older);
  EXPECT_TRUE(S_ISLNK(status_of(base + "/SL.TXT").st_mode));
  EXPECT_NE(r.err.find("HL.TXT"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("disk full"), std::string::npos) << r.err;
  // The file of its own is rewritten in place, as before.
  EXPECT_TRUE(read_file(base + "/OWN.TXT") == newer);
}

// The base directory the user names is taken as it is, link or not; the
// directories that come from the archive are still never followed through
// a link.
TEST(ExtractLinks, ABaseDirectoryThatIsOrPassesThroughASymbolicLinkIsAccepted) {
  for (const std::string& base : {std::string("out/"), std::string("out/sub/"), std::string("ABSOLUTE")}) {
    SCOPED_TRACE(base);
    TempDir dir;
    dir.make_dir("real/sub");
    ASSERT_EQ(symlink("real", (dir / "out").c_str()), 0);
    write_file(dir / "ARC.ECS",
               archive_of({stored_entry("FILE.TXT", "file\n"), stored_entry("D/INNER.TXT", "inner\n")}));
    const std::string given = base == "ABSOLUTE" ? (dir / "out") + "/" : base;
    RunResult r = run_qz({"x", "ARC", given, "-m1", "+"}, in_utc(dir));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string real = base == "out/sub/" ? "real/sub/" : "real/";
    EXPECT_EQ(dir.read(real + "FILE.TXT"), "file\n") << r.err;
    EXPECT_EQ(dir.read(real + "D/INNER.TXT"), "inner\n") << r.err;
  }
}

TEST(ExtractLinks, ADirectoryFromTheArchiveIsNeverALink) {
  TempDir dir;
  dir.make_dir("elsewhere");
  dir.make_dir("base");
  ASSERT_EQ(symlink("../elsewhere", (dir / "base/D").c_str()), 0);
  write_file(dir / "ARC.ECS", archive_of({stored_entry("D/INNER.TXT", "inner\n")}));
  RunResult r = run_qz({"x", "ARC", "base/", "-m1", "+"}, in_utc(dir));
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("Cannot make directory"), std::string::npos) << r.err;
  EXPECT_TRUE(dir.list("elsewhere").empty());
}

}  // namespace
}  // namespace qz::test

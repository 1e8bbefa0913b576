// The per-archive driver on the real binary: which archives a command runs
// on, headings, refusals, the prefix notice, the seal and broken archives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "driver_fixtures.h"
#include "frontend/seal.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

// Runs the program on small stored archives and checks which archives a command takes, where its
// headings and notices go, and how it ends. Every test builds its files in a TempDir of its own,
// runs the program with that as current directory, then compares the captured streams, the exit
// status and sometimes the files left behind. Later steps within a test reuse the same directory,
// so their order matters. The counting helper moves on one character after a hit, so overlapping
// hits count separately.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(DriverRuns, AWildcardArchiveNameRunsAReadingCommandOnEachMatch) {
  TempDir dir;
  write_file(dir / "A.ECS", stored_archive({{"ONE.TXT", "1"}}));
  write_file(dir / "B.ECS", stored_archive({{"TWO.TXT", "2"}}));
  dir.write("C.DAT", "not an archive");
  // No "+" is given here, so standard input has to be a terminal; otherwise a list of names would
  // be expected from it.
  RunResult r = run_on_terminal({"l", "*.ECS"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Listing of archive : A.ECS\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Listing of archive : B.ECS\n"), std::string::npos) << r.out;
  // The first archive's entry has to come before the second archive's heading: one listing is
  // finished before the next begins, in name order.
  EXPECT_LT(r.out.find("ONE.TXT"), r.out.find("B.ECS"));
  EXPECT_EQ(count_of(r.out, "Listing of archive"), 2u);

  // E runs on both, its heading on the error stream.
  RunResult x = run_qz({"e", "*.ECS", "+"}, {.cwd = dir.path()});
  EXPECT_EQ(x.exit_code, 0) << x.err;
  EXPECT_EQ(count_of(x.err, "Extracting from archive"), 2u) << x.err;
  EXPECT_EQ(dir.read("ONE.TXT"), "1");
  EXPECT_EQ(dir.read("TWO.TXT"), "2");
}

TEST(DriverRuns, AChangingCommandRefusesWildcardsAndReadOnlyArchives) {
  TempDir dir;
  std::string archive = stored_archive({{"ONE.TXT", "1"}});
  write_file(dir / "A.ECS", archive);
  dir.write("f", "f");
  // The bare "*" gains the default extension before the refusal. A.ECS would match the pattern, so
  // the message shows that a changing command does not search with wildcards at all.
  RunResult wild = run_qz({"u", "*", "f"}, {.cwd = dir.path()});
  EXPECT_EQ(wild.exit_code, 2);
  EXPECT_EQ(wild.err, "Archive not found : *.ECS\n");

  chmod((dir / "A.ECS").c_str(), 0444);
  RunResult locked = run_qz({"u", "a", "f"}, {.cwd = dir.path()});
  EXPECT_EQ(locked.exit_code, 2);
  // The message has the name as typed plus the extension, "a.ECS", whereas the reading commands
  // below report the name found on disk, "A.ECS".
  EXPECT_EQ(locked.err, "Read-only or cannot be removed : a.ECS\n");
  EXPECT_EQ(read_file(dir / "A.ECS"), archive);
  // An exact listing, so that a refused update cannot leave a working file behind unnoticed.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.ECS", "f"}));
}

// A reading command runs on the name the directory search found.
TEST(DriverRuns, NoHeadingWithNoIndicatorAndTheListingHeadingOnStandardOutput) {
  TempDir dir;
  write_file(dir / "A.ECS", stored_archive({{"ONE.TXT", "1"}}));
  RunResult quiet = run_qz({"t", "-n", "a", "+"}, {.cwd = dir.path()});
  EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("Testing archive"), std::string::npos) << quiet.err;
  RunResult test = run_qz({"t", "a", "+"}, {.cwd = dir.path()});
  EXPECT_NE(test.err.find("Testing archive : A.ECS\n"), std::string::npos) << test.err;
  EXPECT_EQ(test.out.find("Testing"), std::string::npos);
  RunResult view = run_qz({"v", "a", "+"}, {.cwd = dir.path()});
  EXPECT_NE(view.out.find("Listing of archive : A.ECS\n"), std::string::npos) << view.out;
}

TEST(DriverRuns, ThePrefixNoticeOnlyForAnEcsNameWithDataBeforeTheFirstHeader) {
  TempDir dir;
  // The explicit length covers 15 characters of text and the 0x1A byte, which puts the first
  // header at offset 16.
  std::string prefixed = std::string("some stub bytes\x1a", 16) + stored_archive({{"ONE.TXT", "1"}});
  write_file(dir / "X.ECS", prefixed);
  write_file(dir / "X.EXE", prefixed);
  write_file(dir / "Y.ECS", stored_archive({{"ONE.TXT", "1"}}));
  const std::string notice = "the archive data begins after other data";
  EXPECT_NE(run_qz({"t", "x", "+"}, {.cwd = dir.path()}).err.find(notice), std::string::npos);
  EXPECT_EQ(run_qz({"t", "x.exe", "+"}, {.cwd = dir.path()}).err.find(notice), std::string::npos);
  EXPECT_EQ(run_qz({"t", "y", "+"}, {.cwd = dir.path()}).err.find(notice), std::string::npos);
}

TEST(DriverRuns, ABrokenHeaderIsAFatalErrorNamingTheArchiveOnOneLine) {
  TempDir dir;
  std::string archive = stored_archive({{"ONE.TXT", "1"}, {"TWO.TXT", "2"}});
  std::string first = stored_entry("ONE.TXT", "1");
  // An entry starts with its header size, then the checksum. The first entry takes 31 header bytes
  // and 1 data byte, so this changes offset 33. XOR with a nonzero value makes a mismatch certain.
  archive[first.size() + 1] ^= 0x55;  // the second header's checksum
  write_file(dir / "A.ECS", archive);
  RunResult r = run_qz({"e", "a", "+"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("\nBroken archive : A.ECS\n"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("ONE.TXT"), "1");  // what was extracted before stays
}

TEST(DriverRuns, TestingASealedArchiveReportsTheSealAndSkipsTheUnmatchedReport) {
  TempDir dir;
  std::string body = stored_archive({{"BIG.TXT", std::string(400, 'b')}});
  write_file(dir / "S.ECS", sealed(body));
  // The argument matches no entry on purpose: with the seal intact the run still ends with 0,
  // while the same command fails below once the seal is gone.
  RunResult r = run_qz({"t", "s", "nomatch"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("The archive's seal is intact\n"), std::string::npos) << r.err;

  // One byte changed: no seal, and the argument that matched nothing is
  // reported (fatal when no argument matched).
  std::string tampered = sealed(body);
  // The header of BIG.TXT takes bytes 0 to 30, so offset 100 falls in its 400 data bytes. The
  // headers stay readable and only the seal's check values, which cover the whole body, stop
  // matching.
  tampered[100] ^= 1;
  write_file(dir / "S.ECS", tampered);
  RunResult broken = run_qz({"t", "s", "nomatch"}, {.cwd = dir.path()});
  EXPECT_EQ(broken.err.find("seal"), std::string::npos) << broken.err;
  EXPECT_NE(broken.exit_code, 0);

  // Shorter than the tail, or only padding at the end: no seal, no trouble.
  write_file(dir / "S.ECS", stored_archive({{"A", "a"}}));
  EXPECT_EQ(run_qz({"t", "s", "+"}, {.cwd = dir.path()}).exit_code, 0);
  write_file(dir / "S.ECS", body + std::string(300, '\0'));
  RunResult padded = run_qz({"t", "s", "+"}, {.cwd = dir.path()});
  EXPECT_EQ(padded.exit_code, 0) << padded.err;
  EXPECT_EQ(padded.err.find("seal"), std::string::npos);
}

}  // namespace
}  // namespace qz::test

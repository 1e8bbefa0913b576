// Adding, updating, freshening, moving and deleting on the real binary.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "add_fixtures.h"
#include "driver_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

using Names = std::vector<std::string>;

// Repeats with a period of 97 lines, so it packs very well. The loop may overshoot by part of a
// line; the final resize cuts it, so the result has exactly the size asked for, and 0 gives an
// empty string.
std::string text_of(size_t size) {
  std::string out;
  for (size_t i = 0; out.size() < size; ++i) out += "line " + std::to_string(i % 97) + " of some text\n";
  out.resize(size);
  return out;
}

// A xorshift generator with a fixed seed: the bytes look random enough not to pack, yet are the
// same on every run, so sizes and methods stay repeatable. The seed must not be 0, since shifts
// and xors of 0 give 0 forever.
std::string noise_of(size_t size) {
  std::string out(size, '\0');
  uint32_t x = 12345;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

// GoogleTest builds a new fixture object for each test, so every test begins in a fresh directory
// of its own. Tests that loop over several runs share one directory between the rounds and delete
// ARC.ECS themselves.
class Adding : public ::testing::Test {
 protected:
  RunResult qz(const std::vector<std::string>& args) { return run_qz(args, {.cwd = dir_.path()}); }
  // Reads the bytes on disk with the independent walker, so a mistake shared by the program's
  // writer and reader still shows.
  WalkedArchive archive(const std::string& name = "ARC.ECS") { return walk_archive(dir_.read(name)); }
  // Extracts everything into OUT/ and compares with the originals.
  void expect_extracts_to(const std::vector<std::pair<std::string, std::string>>& files) {
    // E drops stored directories, so callers pass bare names even for entries stored with a path.
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    RunResult r = qz({"e", "-m", "ARC", "OUT/", "*.*"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const auto& [name, data] : files) EXPECT_EQ(dir_.read("OUT/" + name), data) << name;
  }

  TempDir dir_;
};

TEST_F(Adding, EachFileGetsTheMethodThatPaysInFileListOrder) {
  const std::string text = text_of(40000);
  const std::string noise = noise_of(5000);
  dir_.write("TEXT.TXT", text);
  dir_.write("NOISE.BIN", noise);
  dir_.write("EMPTY.DAT", "");
  // The names are deliberately not in alphabetical order: explicit arguments keep their order,
  // whereas the wildcard runs further down come out sorted. Lower-case arguments find the
  // upper-case files.
  RunResult r = qz({"a", "ARC", "text.txt", "noise.bin", "empty.dat"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "TEXT.TXT\nNOISE.BIN\nEMPTY.DAT\n");  // the log of a redirected output

  WalkedArchive w = archive();
  // Also catches leftovers of a longer compressed attempt: the walker wants exactly one zero byte
  // after the last entry and then the end of the file, so a tail that was not cut off makes this
  // false.
  ASSERT_TRUE(w.well_formed);
  ASSERT_EQ(paths_of(w), (Names{"TEXT.TXT", "NOISE.BIN", "EMPTY.DAT"}));
  EXPECT_EQ(w.entries[0].method, "-qz5-");
  EXPECT_LT(w.entries[0].packed, text.size() / 2);
  // Noise is stored over the compressed attempt: its header where the
  // attempt began, nothing of the attempt before the next entry.
  EXPECT_EQ(w.entries[1].method, "-qz0-");
  EXPECT_EQ(w.entries[1].packed, noise.size());
  EXPECT_EQ(w.entries[1].offset, w.entries[0].data_offset + w.entries[0].packed);
  EXPECT_EQ(dir_.read("ARC.ECS").substr(w.entries[1].data_offset, noise.size()), noise);
  EXPECT_EQ(w.entries[2].method, "-qz0-");
  EXPECT_EQ(w.entries[2].packed, 0u);
  EXPECT_EQ(w.entries[2].original, 0u);

  expect_extracts_to({{"TEXT.TXT", text}, {"NOISE.BIN", noise}, {"EMPTY.DAT", ""}});
}

// Each case makes a new archive from the same text, which would pack well, so a stored entry can
// only come from the options.
TEST_F(Adding, OldMethodAndStoreModeChooseTheRunMethod) {
  const std::string text = text_of(20000);
  dir_.write("T.TXT", text);
  struct Case {
    std::vector<std::string> options;
    const char* method;
  };
  const Case cases[] = {
      {{}, "-qz5-"},
      {{"-o"}, "-qz1-"},
      {{"-z1"}, "-qz0-"},
      {{"-o", "-z1"}, "-qz0-"},  // storing wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    std::vector<std::string> args{"a"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"ARC", "t.txt"});
    ASSERT_EQ(qz(args).exit_code, 0);
    WalkedArchive w = archive();
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].method, c.method);
    expect_extracts_to({{"T.TXT", text}});
    // Without this the next round would replace an entry in the old archive instead of creating
    // one, and a wrong method could be mixed up with replacement.
    ASSERT_EQ(unlink((dir_ / "ARC.ECS").c_str()), 0);
  }
}

// All three files hold the same compressible text, so any difference in method comes from the name
// alone. The expected entries are in sorted order, not in the order the files were written.
TEST_F(Adding, StoreModeTwoStoresCompressedTypesAndTheStoreList) {
  const std::string text = text_of(20000);
  dir_.write("PHOTO.JPG", text);
  dir_.write("NOTES.TXT", text);
  dir_.write("DATA.RAW", text);
  ASSERT_EQ(qz({"a", "-z2", "ARC", "*.*"}).exit_code, 0);
  WalkedArchive w = archive();
  ASSERT_EQ(paths_of(w), (Names{"DATA.RAW", "NOTES.TXT", "PHOTO.JPG"}));
  EXPECT_EQ(w.entries[0].method, "-qz5-");
  EXPECT_EQ(w.entries[1].method, "-qz5-");
  EXPECT_EQ(w.entries[2].method, "-qz0-");

  ASSERT_EQ(unlink((dir_ / "ARC.ECS").c_str()), 0);
  // An extension given with the option adds to the built-in types and does not replace them: RAW
  // turns stored while JPG stays stored.
  ASSERT_EQ(qz({"a", "-z.RAW", "ARC", "*.*"}).exit_code, 0);
  w = archive();
  ASSERT_EQ(w.entries.size(), 3u);
  EXPECT_EQ(w.entries[0].method, "-qz0-");  // from the store list
  EXPECT_EQ(w.entries[1].method, "-qz5-");
  EXPECT_EQ(w.entries[2].method, "-qz0-");  // built in
}

TEST_F(Adding, UpdateReplacesOnlyStrictlyNewerFilesAndAppendsTheRest) {
  dir_.write("SAME.TXT", "on disk");
  dir_.write("NEWER.TXT", "newer on disk");
  dir_.write("ADDED.TXT", "not in the archive");
  // The archive's entries carry 1995-06-15 12:00:00 (local time = UTC).
  const time_t entry_time = 803217600;
  dir_.set_mtime("SAME.TXT", entry_time);
  // Two seconds ahead counts as newer, while the equal time of SAME.TXT does not. Together the two
  // files pin the comparison as strictly greater.
  dir_.set_mtime("NEWER.TXT", entry_time + 2);
  // Kept in a variable of its own because the check below needs its exact length and bytes. The
  // archive is just the entries one after the other and a single zero byte.
  const std::string same_entry = stored_entry("SAME.TXT", "archived copy");
  write_file(dir_ / "ARC.ECS", same_entry + stored_entry("NEWER.TXT", "old") + std::string(1, '\0'));

  // The zone is fixed because entry times are local times: on a machine in another zone the equal
  // time of SAME.TXT would shift by hours and the file might be replaced.
  RunResult r = run_qz({"u", "ARC", "*.txt"}, {.cwd = dir_.path(), .env = {{"TZ", "GMT0"}}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string bytes = dir_.read("ARC.ECS");
  WalkedArchive w = walk_archive(bytes);
  ASSERT_TRUE(w.well_formed);
  EXPECT_EQ(paths_of(w), (Names{"SAME.TXT", "NEWER.TXT", "ADDED.TXT"}));
  EXPECT_EQ(bytes.substr(0, same_entry.size()), same_entry);  // kept byte for byte
  expect_extracts_to({{"SAME.TXT", "archived copy"}, {"NEWER.TXT", "newer on disk"},
                      {"ADDED.TXT", "not in the archive"}});
}

TEST_F(Adding, AddReplacesWhateverTheTimes) {
  dir_.write("OLD.TXT", "older on disk");
  // This is in January 1989, years before the 1995 date of the archived entry. U would keep the
  // entry here; A must not look at the times.
  dir_.set_mtime("OLD.TXT", 600000000);
  write_file(dir_ / "ARC.ECS", stored_archive({{"OLD.TXT", "archived"}}));
  ASSERT_EQ(qz({"a", "ARC", "old.txt"}).exit_code, 0);
  EXPECT_EQ(paths_of(archive()), (Names{"OLD.TXT"}));
  expect_extracts_to({{"OLD.TXT", "older on disk"}});
}

TEST_F(Adding, AnEntryDifferingOnlyInLetterCaseIsAnotherEntry) {
  dir_.write("CASE.TXT", "disk");
  write_file(dir_ / "ARC.ECS", stored_archive({{"case.txt", "archived"}}));
  // The argument finds CASE.TXT on the disk whatever its case, but the lookup in the archive
  // compares names exactly. So nothing is replaced: the old entry stays first and the new one is
  // appended.
  ASSERT_EQ(qz({"u", "ARC", "case.txt"}).exit_code, 0);
  EXPECT_EQ(paths_of(archive()), (Names{"case.txt", "CASE.TXT"}));
}

TEST_F(Adding, FreshenReplacesOnlyArchivedVisibleNewerFiles) {
  dir_.write("IN.TXT", "fresh");
  dir_.write("OUT.TXT", "never archived");
  dir_.write(".HID", "hidden fresh");
  write_file(dir_ / "ARC.ECS", stored_archive({{"IN.TXT", "stale"}, {".HID", "stale"}}));
  // The files were just written and so are newer than the entries from 1995. OUT.TXT has no entry
  // and is not added; .HID has one but is hidden, so it is passed over until -a is given.
  ASSERT_EQ(qz({"f", "ARC", "*.*"}).exit_code, 0);
  EXPECT_EQ(paths_of(archive()), (Names{"IN.TXT", ".HID"}));
  RunResult r = qz({"p", "ARC", ".hid"});
  // Both checks are needed: the new text must be absent and the old text still there, or an entry
  // that was lost or emptied would pass.
  EXPECT_EQ(r.out.find("hidden fresh"), std::string::npos);
  EXPECT_NE(r.out.find("stale"), std::string::npos);
  r = qz({"p", "ARC", "in.txt"});
  EXPECT_NE(r.out.find("fresh"), std::string::npos);

  ASSERT_EQ(qz({"f", "-a", "ARC", "*.*"}).exit_code, 0);
  r = qz({"p", "ARC", ".hid"});
  EXPECT_NE(r.out.find("hidden fresh"), std::string::npos) << r.out;
}

TEST_F(Adding, FreshenKeepsEntriesThatAreAsNewAsTheFile) {
  dir_.write("X.TXT", "disk");
  dir_.set_mtime("X.TXT", 803217600);
  const std::string before = stored_archive({{"X.TXT", "archived"}});
  write_file(dir_ / "ARC.ECS", before);
  RunResult r = run_qz({"f", "ARC", "*.*"}, {.cwd = dir_.path(), .env = {{"TZ", "GMT0"}}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Compares the whole file, not only the entry: with nothing to replace, F must leave every byte
  // as it was and still return 0.
  EXPECT_EQ(dir_.read("ARC.ECS"), before);
}

TEST_F(Adding, FreshenLooksBelowTheBaseDirectoryAndTakesStoredNamesLiterally) {
  dir_.write("BASE/IN.TXT", "fresh below the base");
  dir_.write("IN.TXT", "fresh in the current directory");
  dir_.write("A.TXT", "a file a pattern would find");
  // An entry whose name holds a wildcard refers to no file of that name.
  write_file(dir_ / "ARC.ECS", stored_archive({{"IN.TXT", "stale"}, {"*.TXT", "literal"}}));
  // Both directories hold an IN.TXT with different contents, so the text printed below tells which
  // one was read. The base directory is only where F looks; the entry keeps its bare name.
  RunResult r = qz({"f", "ARC", "BASE/", "*.*"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(paths_of(archive()), (Names{"IN.TXT", "*.TXT"}));
  r = qz({"p", "ARC", "*.*"});
  EXPECT_NE(r.out.find("fresh below the base"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("literal"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("a file a pattern"), std::string::npos) << r.out;
}

// The archive's copy of B.TXT is newer and stays; the older, different
// file on the disk is in no archive, so M leaves it there and says so.
TEST_F(Adding, MoveKeepsAFileWhoseEntryStaysWithOtherData) {
  dir_.write("A.TXT", "a");
  dir_.write("B.TXT", "b, older than its entry");
  // Older than the entry, so M keeps the archived copy just as U would. A.TXT has no entry and
  // goes the normal way: added, then deleted from the disk.
  dir_.set_mtime("B.TXT", 600000000);
  write_file(dir_ / "ARC.ECS", stored_archive({{"B.TXT", "archived b"}}));
  RunResult r = qz({"m", "ARC", "*.txt"});
  // Status 1 means the run finished but left something out; a fatal error gives 2 instead.
  ASSERT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Not moved : B.TXT (the archive keeps another copy)\n"), std::string::npos) << r.err;
  EXPECT_EQ(dir_.list(), (Names{"ARC.ECS", "B.TXT"}));
  EXPECT_EQ(dir_.read("B.TXT"), "b, older than its entry");
  expect_extracts_to({{"A.TXT", "a"}, {"B.TXT", "archived b"}});
}

// Two directories whose names differ only in case hold different files;
// each file is read (and, for M, deleted) where the walk found it, although
// both are stored below the one upper-case name.
TEST_F(Adding, FilesInDirectoriesDifferingOnlyInCaseAreReadWhereTheyWereFound) {
  dir_.write("T/AB/X.TXT", "upper directory\n");
  dir_.write("T/ab/y.txt", "lower directory\n");
  // Runs inside T with the archive one level up, so the archive is outside the tree that -r walks.
  // With -x the directory becomes part of the stored name.
  RunResult r = run_qz({"m", "-r", "-x", "../ARC", "*.*"}, {.cwd = dir_ / "T"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const WalkedArchive a = archive();
  ASSERT_EQ(a.entries.size(), 2u);
  EXPECT_EQ(a.entries[0].path, "AB/X.TXT");
  EXPECT_EQ(a.entries[1].path, "AB/Y.TXT");
  EXPECT_FALSE(dir_.exists("T/AB/X.TXT"));
  EXPECT_FALSE(dir_.exists("T/ab/y.txt"));
  // The contents prove which directory each file was read from; the stored paths alone could not,
  // as both begin with AB/.
  expect_extracts_to({{"X.TXT", "upper directory\n"}, {"Y.TXT", "lower directory\n"}});
}

TEST_F(Adding, DeleteRemovesSelectedEntriesAndAnEmptiedArchive) {
  const std::string two = stored_archive({{"ONE.TXT", "1"}, {"TWO.TXT", "2"}});
  write_file(dir_ / "ARC.ECS", two);
  ASSERT_EQ(qz({"d", "ARC", "none.*"}).exit_code, 2);  // matched nothing at all: fatal
  EXPECT_EQ(dir_.read("ARC.ECS"), two);
  RunResult r = qz({"d", "ARC", "*.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // When the last entry goes, the archive file goes too, rather than staying behind with only its
  // end byte.
  EXPECT_FALSE(dir_.exists("ARC.ECS"));
}

TEST_F(Adding, DirectoriesAreStoredWithPathsAtEveryHeaderLevel) {
  dir_.write("DIR/SUB/FILE.TXT", "deep");
  dir_.write("DIR/TOP.TXT", "top");
  for (const char* level : {"-h0", "-h1", "-h2"}) {
    SCOPED_TRACE(level);
    // The pattern starts at dir/, so the copies extracted below OUT/ in an earlier round are not
    // picked up. With -r it also reaches DIR/SUB.
    ASSERT_EQ(qz({"a", level, "-r", "-x", "ARC", "dir/*.txt"}).exit_code, 0);
    WalkedArchive w = archive();
    ASSERT_TRUE(w.well_formed);
    EXPECT_EQ(paths_of(w), (Names{"DIR/SUB/FILE.TXT", "DIR/TOP.TXT"}));
    // X rebuilds the stored directories, unlike the E used by the fixture's helper, so the file is
    // looked for at its full path.
    RunResult r = qz({"x", "ARC", "OUT/", "*.*"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(dir_.read("OUT/DIR/SUB/FILE.TXT"), "deep");
    ASSERT_EQ(unlink((dir_ / "ARC.ECS").c_str()), 0);
  }
}

// Files the format cannot describe are reported and left out, never stored
// wrongly; M leaves them on disk.
TEST_F(Adding, ANameTooLongForTheHeaderLevelIsRefusedAndKept) {
  // A level-1 header gives its size in one byte, at most 255, counting all but its first two
  // bytes: 20 up to the name, 240 for the name, 2 for the CRC and 2 for the extended-header size
  // make 264 already.
  const std::string long_name = std::string(236, 'N') + ".TXT";  // 240 bytes
  dir_.write(long_name, "long");
  dir_.write("SHORT.TXT", "short");
  RunResult r = qz({"m", "-h1", "ARC", "*.txt"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("name too long"), std::string::npos) << r.err;
  // One refused file does not stop the others: SHORT.TXT is archived and deleted in the same run.
  // The second run then finds only the long name and appends it behind the entry already there.
  EXPECT_EQ(paths_of(archive()), (Names{"SHORT.TXT"}));
  EXPECT_TRUE(dir_.exists(long_name));
  EXPECT_FALSE(dir_.exists("SHORT.TXT"));

  // Level 2 holds the name.
  r = qz({"m", "-h2", "ARC", "*.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(paths_of(archive()), (Names{"SHORT.TXT", long_name}));
  EXPECT_FALSE(dir_.exists(long_name));
}

TEST_F(Adding, ARefusedReplacementKeepsTheOldEntry) {
  const std::string long_name = std::string(236, 'N') + ".TXT";
  dir_.write(long_name, "newer on disk");
  // A level-2 entry of that name, then U at level 1.
  ASSERT_EQ(qz({"a", "-h2", "ARC", "*.txt"}).exit_code, 0);
  const std::string before = dir_.read("ARC.ECS");
  dir_.write(long_name, "newer still");
  // A date in 2033 makes the file newer than the entry just written. Otherwise U would keep the
  // entry because of its age and never come to the refusal under test.
  dir_.set_mtime(long_name, 2000000000);
  RunResult r = qz({"u", "-h1", "ARC", "*.txt"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // The old entry may only be dropped once its replacement can be written; here it cannot, so the
  // archive must stay the same to the byte.
  EXPECT_EQ(dir_.read("ARC.ECS"), before);
}

TEST_F(Adding, AFileOfFourGigabytesOrMoreIsRefused) {
  const std::string big = dir_ / "BIG.DAT";
  const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 1 << 32 is 4294967296, one more than the largest size the header's four-byte field can hold.
  // Extending by ftruncate writes no data, so the file takes hardly any disk space; a file system
  // that cannot do it skips the test.
  const bool sparse = ftruncate(fd, off_t{1} << 32) == 0;
  close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse 4 GiB file here";
  dir_.write("SMALL.DAT", "small");
  RunResult r = qz({"m", "ARC", "*.dat"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("4 GiB"), std::string::npos) << r.err;
  EXPECT_EQ(paths_of(archive()), (Names{"SMALL.DAT"}));
  EXPECT_TRUE(dir_.exists("BIG.DAT"));
}

// A file that holds fewer bytes than its size says (as if it shrank while
// it was read) must not become an entry whose sizes do not match its data,
// whether it is compressed or stored.
TEST_F(Adding, AFileShorterThanItsSizeIsAReadErrorAndLeavesNoArchive) {
  // Kernel files of this kind report a fixed size but deliver only a short text, which gives a
  // file shorter than its size without any race.
  const std::string odd = "/sys/devices/system/cpu/online";
  struct stat st {};
  // The order matters: the file is read only once stat has succeeded and shown a regular file.
  // Where the contents fill the reported size, the test would prove nothing and is skipped.
  if (stat(odd.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 64 ||
      read_file(odd).size() >= static_cast<size_t>(st.st_size)) {
    GTEST_SKIP() << "no file here whose size overstates its contents";
  }
  for (const char* mode : {"-z0", "-z1"}) {
    SCOPED_TRACE(mode);
    RunResult r = qz({"a", mode, "ARC", odd});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("Read error"), std::string::npos) << r.err;
    // Neither a partial archive nor a temporary file may remain. Since the input is outside the
    // directory, the list must be empty.
    EXPECT_EQ(dir_.list(), Names{});
  }
}

}  // namespace
}  // namespace qz::test

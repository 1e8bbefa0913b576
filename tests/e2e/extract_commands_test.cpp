// E, X, P and T on the real binary: where files land, the questions on the
// terminal, CRC errors, printing and testing, and the listing of L and V.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "driver_fixtures.h"
#include "format/header_bytes.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

// Drives the extracting, printing, testing and listing commands on hand-made archives and checks
// the files, their times, the questions asked and the exit status. Entries come from the level-0
// fixtures or from a level-1 builder that can carry an unusual path, an arbitrary method name or a
// wrong CRC. Questions are answered by pairs of expected prompt and key, typed on a terminal.
// Several tests run the program repeatedly in one directory, each run starting from the files the
// last one left. The final test makes its archives with the program itself and reads them back.
constexpr int32_t kEntrySeconds = 803217600;  // kSomeDosTime, 1995-06-15 12:00:00 UTC

// Built from the iterator range because headers contain zero bytes, at which a conversion through
// a C string would stop.
std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Runs in `dir` under UTC, typing `keys` at the questions.
RunOptions in(const TempDir& dir, std::vector<KeyStep> keys = {}) {
  RunOptions o;
  o.cwd = dir.path();
  // DOS stamps hold local time without a zone, so the comparisons with kEntrySeconds hold only
  // while the program runs under UTC.
  o.env = {{"TZ", "UTC0"}};
  o.keys = std::move(keys);
  return o;
}

// A level-1 entry with any method name and CRC, holding `data` as it is.
std::string raw_entry(const std::string& path, const std::string& data, const std::string& method,
                      bool good_crc = true) {
  Fields f;
  f.method = method;
  // Both sizes are the length of the data whatever the method says, since the bytes are appended
  // unpacked.
  f.packed = f.original = static_cast<uint32_t>(data.size());
  f.stamp = kSomeDosTime;
  f.crc = crc16_arc(data);
  // XOR with a nonzero value always gives a different CRC. The data itself stays as passed in, so
  // a test can still compare a kept "damaged" file with it.
  if (!good_crc) f.crc ^= 0x4242;
  std::vector<Extended> exts;
  std::string name = path;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    // The directory part keeps its last separator and goes into an extended header, with 0xFF in
    // place of each slash; the base header holds the bare name. "/a/b.txt" becomes the directory
    // FF 'a' FF and the name "b.txt".
    std::string dir = path.substr(0, slash + 1);
    for (char& c : dir) {
      if (c == '/') c = '\xFF';
    }
    exts = {dir_ext(dir), crc_ext()};
    name = path.substr(slash + 1);
  }
  return as_text(level1(name, exts, f)) + data;
}

TEST(ExtractCommands, XKeepsEveryStoredPathBelowTheBaseDirectory) {
  TempDir dir;
  // Four ways a path could lead out of the base directory: a leading slash, ".." after a
  // directory, a drive letter, and ".." at the start.
  write_file(dir / "A.ECS", raw_entry("/a/b.txt", "one", "-qz0-") + raw_entry("a/../../c.txt", "two", "-qz0-") +
                                raw_entry("D:x/y", "three", "-qz0-") + raw_entry("../../../../etc/z", "four", "-qz0-") +
                                std::string(1, '\0'));
  RunResult r = run_on_terminal({"x", "A", "OUT/"}, in(dir));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.read("OUT/a/b.txt"), "one");
  // The ".." parts are dropped, not resolved: "a/../../c.txt" keeps its "a" and lands beside
  // b.txt.
  EXPECT_EQ(dir.read("OUT/a/c.txt"), "two");
  EXPECT_EQ(dir.read("OUT/x/y"), "three");
  EXPECT_EQ(dir.read("OUT/etc/z"), "four");
  // Nothing may appear next to OUT, which is where a path that climbed one level would end up.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.ECS", "OUT"}));
  EXPECT_EQ(dir.mtime("OUT/a/b.txt"), kEntrySeconds);
  // Standard output is not the console: one log line per file, showing
  // the display name.
  EXPECT_EQ(r.out, "b.txt\nc.txt\ny\nz\n");
}

TEST(ExtractCommands, StoredLz4IsCopiedAndAnUnknownMethodIsSkipped) {
  TempDir dir;
  // The unknown method comes first, so the second entry is reached only if skipping also passes
  // over the two data bytes.
  write_file(dir / "A.ECS", raw_entry("ODD.TXT", "??", "-xx7-") + raw_entry("LZ4.TXT", "raw bytes", "-lz4-") +
                                std::string(1, '\0'));
  RunResult r = run_on_terminal({"e", "A"}, in(dir));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("unknown method"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("LZ4.TXT"), "raw bytes");
  EXPECT_FALSE(dir.exists("ODD.TXT"));
}

TEST(ExtractCommands, ExistingFilesNewerSkippedOlderAskedAbout) {
  TempDir dir;
  write_file(dir / "A.ECS", stored_archive({{"NEW.TXT", "archive"}, {"OLD.TXT", "archive"}}));
  dir.write("NEW.TXT", "disk");
  dir.set_mtime("NEW.TXT", kEntrySeconds);  // the same time counts as newer
  dir.write("OLD.TXT", "disk");
  // 100 seconds older than the entry, so this file leads to the question while NEW.TXT is skipped
  // without one.
  dir.set_mtime("OLD.TXT", kEntrySeconds - 100);

  // Declining leaves the file alone and is not an error, so the status stays 0. OLD.TXT thus keeps
  // its old time and the next run asks again.
  RunResult no = run_on_terminal({"e", "A"}, in(dir, {{"overwrite?", "n"}}));
  EXPECT_EQ(no.exit_code, 0) << no.err;
  EXPECT_NE(no.err.find("same or newer"), std::string::npos) << no.err;
  EXPECT_EQ(dir.read("OLD.TXT"), "disk");

  RunResult yes = run_on_terminal({"e", "A"}, in(dir, {{"overwrite?", "y"}}));
  EXPECT_EQ(yes.exit_code, 0) << yes.err;
  EXPECT_EQ(dir.read("OLD.TXT"), "archive");
  EXPECT_EQ(dir.read("NEW.TXT"), "disk");

  // m2: always a numbered name, whatever the times.
  RunResult numbered = run_on_terminal({"e", "-m2", "A"}, in(dir));
  EXPECT_EQ(numbered.exit_code, 0) << numbered.err;
  // The number replaces the extension, so NEW.TXT gives NEW.000. OLD.TXT now has the entry's own
  // time from the run before, and it gets a numbered name all the same.
  EXPECT_EQ(dir.read("NEW.000"), "archive");
  EXPECT_EQ(dir.read("OLD.000"), "archive");
}

TEST(ExtractCommands, TheDirectoryQuestionCoversTheWholePath) {
  TempDir dir;
  write_file(dir / "A.ECS", raw_entry("D1/D2/F.TXT", "deep", "-qz0-") + std::string(1, '\0'));
  // Neither D1 nor D1/D2 exists, yet one answer has to settle both; after a refusal not even the
  // outer directory may be made.
  RunResult no = run_on_terminal({"e", "-x", "A"}, in(dir, {{"make directory?", "n"}}));
  EXPECT_EQ(no.exit_code, 0) << no.err;
  EXPECT_FALSE(dir.exists("D1"));

  RunResult yes = run_on_terminal({"e", "-x", "A"}, in(dir, {{"make directory?", "y"}}));
  EXPECT_EQ(yes.exit_code, 0) << yes.err;
  EXPECT_EQ(dir.read("D1/D2/F.TXT"), "deep");
  // The first and last positions agree only if the question is not repeated.
  EXPECT_EQ(yes.err.find("make directory?"), yes.err.rfind("make directory?")) << "asked once";
}

TEST(ExtractCommands, CrcErrorAsksAboutTheFileAndAboutGoingOn) {
  TempDir dir;
  // The damaged entry comes first, so whether OK.TXT is reached depends on the answer about going
  // on.
  write_file(dir / "A.ECS", raw_entry("BAD.TXT", "damaged", "-qz0-", false) + raw_entry("OK.TXT", "good", "-qz0-") +
                                std::string(1, '\0'));
  RunResult keep = run_on_terminal({"e", "A"}, in(dir, {{"Delete?", "n"}, {"Continue?", "y"}}));
  EXPECT_EQ(keep.exit_code, 1) << keep.err;
  EXPECT_EQ(dir.read("BAD.TXT"), "damaged");
  EXPECT_EQ(dir.read("OK.TXT"), "good");

  // Deleting the damaged data of a replacement leaves the older file as it
  // was; going on is refused.
  dir.write("BAD.TXT", "older");
  // A time shortly after 1970 makes the file older than the entry, and is easy to recognise
  // afterwards if the file was left untouched.
  dir.set_mtime("BAD.TXT", 1000);
  RunResult stop = run_on_terminal({"e", "-c", "A"}, in(dir, {{"overwrite?", "y"}, {"Delete?", "y"}, {"Continue?", "n"}}));
  // Refusing to go on ends with 2, whereas a CRC error after which the run goes on gives 1.
  EXPECT_EQ(stop.exit_code, 2) << stop.err;
  EXPECT_EQ(dir.read("BAD.TXT"), "older");
  EXPECT_EQ(dir.mtime("BAD.TXT"), 1000);
  // OK.TXT is left from the first run. The exact list also shows that the rejected data did not
  // stay behind under another name.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.ECS", "BAD.TXT", "OK.TXT"}));

  // With m: the damaged data goes without a question, the older file stays,
  // the run goes on, status 1.
  RunResult quiet = run_on_terminal({"e", "-m", "-c", "A"}, in(dir));
  EXPECT_EQ(quiet.exit_code, 1) << quiet.err;
  EXPECT_EQ(dir.read("BAD.TXT"), "older");
  EXPECT_EQ(quiet.err.find("Delete?"), std::string::npos);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.ECS", "BAD.TXT", "OK.TXT"}));

  // Keeping the damaged data puts it in the older file's place, as chosen.
  RunResult kept = run_on_terminal({"e", "-c", "A", "BAD.TXT"}, in(dir, {{"overwrite?", "y"}, {"Delete?", "n"}, {"Continue?", "y"}}));
  EXPECT_EQ(kept.exit_code, 1) << kept.err;
  EXPECT_EQ(dir.read("BAD.TXT"), "damaged");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.ECS", "BAD.TXT", "OK.TXT"}));
}

// A good replacement of an older file: the new data under the old name,
// with the entry's time, the per-file line naming the real destination and
// no other name left beside it.
TEST(ExtractCommands, AReplacementLeavesOnlyTheNewFile) {
  TempDir dir;
  write_file(dir / "A.ECS", raw_entry("SUB/ONE.TXT", "new data", "-qz0-") + std::string(1, '\0'));
  dir.write("OUT/SUB/ONE.TXT", "old");
  dir.set_mtime("OUT/SUB/ONE.TXT", 1000);
  // The older file is replaced here with no terminal and no keys to answer a question.
  RunResult r = run_qz({"x", "A", "OUT/", "+"}, in(dir));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.read("OUT/SUB/ONE.TXT"), "new data");
  EXPECT_EQ(dir.mtime("OUT/SUB/ONE.TXT"), kEntrySeconds);
  EXPECT_EQ(dir.list("OUT/SUB"), std::vector<std::string>{"ONE.TXT"});
  EXPECT_NE(r.err.find("Extract ONE.TXT"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("QZNEW"), std::string::npos) << r.err;
}

TEST(ExtractCommands, TestLogsEachEntryAndReportsTheWithoutCrcOnes) {
  TempDir dir;
  Fields f;
  // No data follows this header, so the default Fields have to describe an empty entry for the
  // next header to be found.
  std::string no_crc = as_text(level0("NOCRC.TXT", f, false));
  write_file(dir / "A.ECS", stored_entry("ONE.TXT", "1") + no_crc + raw_entry("BAD.TXT", "x", "-qz0-", false) + std::string(1, '\0'));
  // One answer is enough: the entry without a CRC is reported but does not stop the run, and only
  // the bad CRC raises the question.
  RunResult r = run_on_terminal({"t", "A"}, in(dir, {{"Continue?", "y"}}));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.out.find("ONE.TXT\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("no CRC"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("bad CRC"), std::string::npos) << r.err;
  // Testing decodes the entries but must not write any of them to disk.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"A.ECS"});
}

TEST(ExtractCommands, PrintOnTheConsoleShowsOnlyTheHeaderLineAndTheData) {
  TempDir dir;
  write_file(dir / "A.ECS", stored_archive({{"P.TXT", "printed text"}}));
  RunOptions o = in(dir);
  // With standard output on the terminal too, the printed text is captured in r.tty and not in
  // r.out.
  o.tty_stdout = true;
  RunResult r = run_qz_pty({"p", "A"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // (The terminal turns each line feed into a carriage return and a line feed.)
  const size_t header = r.tty.find("<< P.TXT >>");
  ASSERT_NE(header, std::string::npos) << r.tty;
  EXPECT_NE(r.tty.find("printed text", header), std::string::npos) << r.tty;
  EXPECT_EQ(r.err.find("Print"), std::string::npos) << r.err;
}

TEST(ExtractCommands, PrintRedirectedShowsThePerFileLine) {
  TempDir dir;
  write_file(dir / "A.ECS", stored_archive({{"P.TXT", "printed text"}}));
  RunResult r = run_on_terminal({"p", "A"}, in(dir));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Compared whole: the header line is framed by carriage return and line feed pairs, and the data
  // follows exactly, with no line end added.
  EXPECT_EQ(r.out, "\r\n<< P.TXT >>\r\n\r\nprinted text");
  EXPECT_NE(r.err.find("Print"), std::string::npos) << r.err;
}

TEST(ExtractCommands, ListAndViewLines) {
  TempDir dir;
  write_file(dir / "A.ECS", raw_entry("DIR/F.TXT", "12345", "-qz0-") + std::string(1, '\0'));
  // Shared by both listings, from the sizes up to the space before the CRC. Five bytes stored as
  // five give 100.0%.
  const std::string figures = "         5         5 100.0% 95-06-15 12:00:00 a--w -qz0- ";
  RunResult l = run_on_terminal({"l", "A"}, in(dir));
  EXPECT_EQ(l.exit_code, 0) << l.err;
  // The "+" marks an entry with a stored directory, which L does not show; the name is padded to
  // 12 characters.
  EXPECT_NE(l.out.find("\n+ F.TXT       " + figures), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("\n     1 files           5         5 100.0%"), std::string::npos) << l.out;

  RunResult v = run_on_terminal({"v", "A"}, in(dir));
  EXPECT_EQ(v.exit_code, 0) << v.err;
  // V puts the full path on its own line, and 14 spaces stand in for the mark and the name, so the
  // figures stay in the same columns as in L.
  EXPECT_NE(v.out.find("\nDIR/F.TXT\n              " + figures), std::string::npos) << v.out;

  RunResult bare = run_on_terminal({"v", "-n", "A"}, in(dir));
  EXPECT_EQ(bare.out, "DIR/F.TXT\n");
}

TEST(ExtractCommands, AddedFilesComeBackByteForByteWithEveryMethod) {
  std::string text;
  // Gives "0", "7919", "5831" and so on: for i = 2, 15838 % 10007 is 5831. The numbers repeat
  // after 10007 steps, but the line breaks come at every 13th, so text and breaks do not repeat
  // together within the 40000 numbers.
  for (int i = 0; i < 40000; ++i) text += std::to_string(i * 7919 % 10007) + (i % 13 == 0 ? "\n" : " ");
  std::string binary;
  uint32_t x = 12345;
  for (int i = 0; i < 70000; ++i) {
    // A fixed seed and unsigned wraparound give the same bytes on every run. Only the top byte is
    // used, because the low bits of such a generator repeat after short periods.
    x = x * 1103515245u + 12345u;
    // Every third byte varies and the two between are 'q', which mixes hard and easy data for the
    // packer.
    binary.push_back(static_cast<char>(i % 3 == 0 ? x >> 24 : 'q'));
  }
  struct Case {
    const char* option;
    const char* method;
  };
  const Case cases[] = {{"-o0", "-qz5-"}, {"-o", "-qz1-"}, {"-z", "-qz0-"}};
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("IN/TEXT.TXT", text);
    dir.write("IN/BIN.DAT", binary);
    dir.write("IN/EMPTY", "");
    RunResult add = run_on_terminal({"a", c.option, "A", "IN/TEXT.TXT", "IN/BIN.DAT", "IN/EMPTY"}, in(dir));
    ASSERT_EQ(add.exit_code, 0) << add.err;
    RunResult list = run_on_terminal({"l", "A"}, in(dir));
    // It is enough that the method shows up somewhere in the listing; which entry has it is not
    // checked.
    EXPECT_NE(list.out.find(c.method), std::string::npos) << c.option << list.out;

    RunResult test = run_on_terminal({"t", "A"}, in(dir));
    EXPECT_EQ(test.exit_code, 0) << test.err;
    // OUT does not exist yet, hence the answer about making it. E drops the stored directory, so
    // the files arrive directly in OUT, not in OUT/IN.
    RunResult extract = run_on_terminal({"e", "A", "OUT/"}, in(dir, {{"make directory?", "y"}}));
    ASSERT_EQ(extract.exit_code, 0) << extract.err;
    EXPECT_EQ(dir.read("OUT/TEXT.TXT"), text) << c.option;
    EXPECT_EQ(dir.read("OUT/BIN.DAT"), binary) << c.option;
    EXPECT_EQ(dir.read("OUT/EMPTY"), "") << c.option;
    // DOS stamps count in steps of two seconds, so an odd second may come back one lower:
    // 803217601 and 803217600 both halve to 401608800.
    EXPECT_EQ(dir.mtime("OUT/TEXT.TXT") / 2, dir.mtime("IN/TEXT.TXT") / 2) << c.option;
  }
}

}  // namespace
}  // namespace qz::test

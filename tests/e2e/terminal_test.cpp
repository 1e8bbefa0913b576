// What a user sees around the terminal: the progress row when the error
// stream is a file, a standard output that is closed early by the reader of
// a pipe, and P on a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "add_fixtures.h"
#include "driver_fixtures.h"
#include "method_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

RunOptions in(const TempDir& dir) {
  RunOptions o;
  o.cwd = dir.path();
  o.env = {{"TZ", "UTC0"}, {"QZ", qz_binary()}};
  o.timeout_seconds = 60;
  return o;
}

// Runs a shell script in `dir`; "$QZ" is the binary under test.
RunResult shell(const TempDir& dir, const std::string& script) {
  RunOptions o = in(dir);
  o.binary = "/bin/sh";
  return run_qz({"-c", script}, o);
}

std::string text_of_size(size_t size) {
  std::string t;
  for (int i = 0; t.size() < size; ++i) t += "row " + std::to_string(i % 977) + " of a longer text file\n";
  t.resize(size);
  return t;
}

std::string noise(size_t size, uint32_t seed) {
  std::string n;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    n.push_back(static_cast<char>(seed >> 23));
  }
  return n;
}

std::string escaped(const std::string& s) { return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); }

// The per-file line as the normal layout draws it: carriage return, verb
// in 8 columns, name in 14.
std::string line_start(const std::string& verb, const std::string& name) {
  return "\r" + verb + std::string(8 - verb.size(), ' ') + name + std::string(14 - name.size(), ' ');
}

// One whole line of the error stream: the line, `columns` dots, the line
// again, as many marks, and the closing text; `fallback` allows the marks of an
// attempt to compress followed by the row drawn again for storing.
std::regex row_pattern(const std::string& verb, const std::string& name, unsigned columns, char mark,
                       const std::string& closing, bool fallback) {
  const std::string start = escaped(line_start(verb, name));
  const std::string n = std::to_string(columns);
  std::string p = start + "\\.{" + n + "}" + start;
  if (fallback) p += " {0," + n + "}" + start;
  p += std::string(mark == ' ' ? " " : std::string(1, mark)) + "{" + n + "}" + closing + "\n";
  return std::regex(p);
}

// The lines after the heading, each with its line feed.
std::vector<std::string> lines_after_heading(const std::string& err) {
  std::vector<std::string> lines;
  size_t at = err.find('\n');
  while (at != std::string::npos && at + 1 < err.size()) {
    const size_t end = err.find('\n', at + 1);
    lines.push_back(err.substr(at + 1, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return lines;
}

TEST(Terminal, ProgressMarksStayInTheirOwnLinesWhenTheErrorStreamIsAFile) {
  TempDir dir;
  dir.write("BIG.TXT", text_of_size(110000));  // 14 blocks of 8192
  dir.write("HUGE.TXT", text_of_size(819200));  // 100 blocks over 57 columns
  dir.write("RAND.BIN", noise(20000, 7));      // 3 blocks, stored after the attempt
  dir.write("S.TXT", "small");                 // 1 block
  dir.make_dir("OUT");
  RunResult add = shell(dir, "\"$QZ\" a A BIG.TXT HUGE.TXT RAND.BIN S.TXT 2>add.err");
  ASSERT_EQ(add.exit_code, 0) << dir.read("add.err");
  RunResult extract = shell(dir, "\"$QZ\" e A OUT/ + 2>extract.err");
  ASSERT_EQ(extract.exit_code, 0) << dir.read("extract.err");

  const std::vector<std::string> a = lines_after_heading(dir.read("add.err"));
  ASSERT_EQ(a.size(), 4u) << dir.read("add.err");
  // The ratio: the packed size in per cent of the original, rounded half
  // up, from the sizes the archive holds.
  std::map<std::string, std::string> percent;
  for (const WalkedEntry& e : walk_archive(dir.read("A.ECS")).entries) {
    percent[e.path] = " +" + std::to_string((uint64_t{e.packed} * 100 + e.original / 2) / e.original) + "%";
  }
  ASSERT_EQ(percent.size(), 4u);
  EXPECT_TRUE(std::regex_match(a[0], row_pattern("Adding", "BIG.TXT", 14, ' ', percent["BIG.TXT"], false))) << a[0];
  EXPECT_TRUE(std::regex_match(a[1], row_pattern("Adding", "HUGE.TXT", 57, ' ', percent["HUGE.TXT"], false)))
      << a[1];
  EXPECT_TRUE(std::regex_match(a[2], row_pattern("Adding", "RAND.BIN", 3, 'c', " 100%", true))) << a[2];
  EXPECT_TRUE(std::regex_match(a[3], row_pattern("Adding", "S.TXT", 1, 'c', " 100%", true))) << a[3];

  const std::vector<std::string> e = lines_after_heading(dir.read("extract.err"));
  ASSERT_EQ(e.size(), 4u) << dir.read("extract.err");
  EXPECT_TRUE(std::regex_match(e[0], row_pattern("Extract", "BIG.TXT", 14, ' ', " OK", false))) << e[0];
  EXPECT_TRUE(std::regex_match(e[1], row_pattern("Extract", "HUGE.TXT", 57, ' ', " OK", false))) << e[1];
  EXPECT_TRUE(std::regex_match(e[2], row_pattern("Extract", "RAND.BIN", 3, 'c', " OK", false))) << e[2];
  EXPECT_TRUE(std::regex_match(e[3], row_pattern("Extract", "S.TXT", 1, 'c', " OK", false))) << e[3];
  EXPECT_EQ(dir.read("OUT/HUGE.TXT"), dir.read("HUGE.TXT"));
}

// P into a pipe whose reader stops after ten bytes: the write fails (the
// broken-pipe signal is ignored), and the run ends at once with status 2
// and no message, as the reader has all it wanted; nothing is left behind
// and the archive is untouched.  Stored and decoded data leave by
// different paths.
TEST(Terminal, PrintIntoAPipeClosedEarlyEndsWithoutAMessage) {
  TempDir dir;
  dir.write("RAND.BIN", noise(2000000, 3));
  dir.write("TEXT.TXT", text_of_size(3000000));
  ASSERT_EQ(shell(dir, "\"$QZ\" a A RAND.BIN TEXT.TXT 2>/dev/null").exit_code, 0);
  const std::string archive = dir.read("A.ECS");
  for (const std::string name : {"RAND.BIN", "TEXT.TXT"}) {
    RunResult r = shell(dir, "{ \"$QZ\" p A " + name + " 2>p.err; echo $? >p.status; } | head -c 10 >p.head");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(dir.read("p.status"), "2\n") << name << "\n" << dir.read("p.err");
    EXPECT_EQ(dir.read("p.head"), "\r\n<< " + name.substr(0, 5));
    const std::vector<std::string> lines = lines_after_heading(dir.read("p.err"));
    ASSERT_EQ(lines.size(), 1u) << dir.read("p.err");
    EXPECT_EQ(lines[0].rfind(line_start("Print", name), 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].find("Write failure"), std::string::npos) << lines[0];
    EXPECT_EQ(dir.read("A.ECS"), archive);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.ECS", "RAND.BIN", "TEXT.TXT", "p.err", "p.head", "p.status"}));
  }
}

// L into a pipe closed after the first line: what the reader did not take
// is simply not shown; the run ends there, status 2, with nothing on the
// error stream.
TEST(Terminal, ListIntoAPipeClosedEarlyEndsQuietly) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 1500; ++i) entries.push_back({"F" + std::to_string(i) + ".TXT", std::to_string(i)});
  write_file(dir / "A.ECS", stored_archive(entries));
  RunResult r = shell(dir, "{ \"$QZ\" l A + 2>l.err; echo $? >l.status; } | head -1 >l.head");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.read("l.status"), "2\n");
  EXPECT_EQ(dir.read("l.err"), "");  // the heading belongs to the listing on standard output
  EXPECT_FALSE(dir.read("l.head").empty());
}

// U whose log lines go into a pipe closed after the first one: the archive
// is either fully updated or left exactly as it was, never half-made, and no
// temporary file stays.
TEST(Terminal, UpdateLoggingIntoAPipeClosedEarlyNeverDamagesTheArchive) {
  TempDir dir;
  for (int i = 0; i < 40; ++i) dir.write("F/FILE" + std::to_string(i) + ".TXT", text_of_size(2000 + 700 * i));
  ASSERT_EQ(shell(dir, "\"$QZ\" a A F/FILE0.TXT F/FILE1.TXT 2>/dev/null >/dev/null").exit_code, 0);
  dir.set_mtime("F/FILE0.TXT", dir.mtime("F/FILE0.TXT") + 10);
  const std::string before = dir.read("A.ECS");
  RunResult r = shell(dir, "{ \"$QZ\" u A 'F/*.TXT' 2>u.err; echo $? >u.status; } | head -1 >u.head");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string status = dir.read("u.status");
  if (status == "0\n") {
    // Every file is in, and every entry tests sound (one log line each).
    RunResult t = shell(dir, "\"$QZ\" t A + 2>/dev/null");
    EXPECT_EQ(t.exit_code, 0);
    EXPECT_EQ(std::count(t.out.begin(), t.out.end(), '\n'), 40) << t.out;
  } else {
    EXPECT_EQ(status, "2\n") << dir.read("u.err");
    EXPECT_EQ(dir.read("A.ECS"), before);
  }
  for (const std::string& name : dir.list()) EXPECT_EQ(name.find("QZTMP"), std::string::npos) << name;
}

// P with standard output on the terminal: only the header lines and the
// data reach it, for every method; the error stream gets nothing of the
// per-file lines.
TEST(Terminal, PrintOnTheTerminalShowsOnlyHeaderLinesAndDataForEveryMethod) {
  const std::string text = text_of_size(30000);
  const std::vector<methods::MethodEntry> entries = methods::every_method(text);
  TempDir dir;
  write_file(dir / "A.ECS", methods::archive_of(entries, text));
  RunOptions o = in(dir);
  o.tty_stdout = true;
  RunResult r = run_qz_pty({"p", "A"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string expected;
  for (const methods::MethodEntry& e : entries) {
    if (e.method == "-qz9-") continue;
    expected += "\n<< " + e.name + " >>\n\n" + text;
  }
  // The terminal turns each line feed into a carriage return and a line
  // feed; without the carriage returns the bytes are those printed.
  std::string shown = r.tty;
  shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
  EXPECT_TRUE(shown == expected) << shown.size() << " vs " << expected.size() << " bytes";
  EXPECT_EQ(r.out, "");
  // The unknown method is still reported (a report draws its line twice);
  // nothing else follows the heading.
  const std::string report = line_start("Skipped", "M9.TXT");
  EXPECT_EQ(lines_after_heading(r.err), (std::vector<std::string>{report + report + " unknown method\n"})) << r.err;
}

}  // namespace
}  // namespace qz::test

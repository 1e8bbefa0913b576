// One archive with an entry of every method, read back by the real binary:
// L and V name each method and CRC, T decodes all and skips the unknown
// identifier, E and X restore every file with its time, P prints them, and
// damaged data of each compressed method ends in a report or a clean error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "method_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

using methods::MethodEntry;

struct Sample {
  std::string original;
  std::vector<MethodEntry> entries;
  std::string archive;
};

// Built once: the encoders run in this process.
const Sample& sample() {
  static const Sample s = [] {
    Sample made;
    made.original = methods::sample_data();
    made.entries = methods::every_method(made.original);
    made.archive = methods::archive_of(made.entries, made.original);
    return made;
  }();
  return s;
}

bool is_unknown(const MethodEntry& e) { return e.method == "-qz9-"; }

RunOptions in(const TempDir& dir) {
  RunOptions o;
  o.cwd = dir.path();
  o.env = {{"TZ", "UTC0"}};
  o.timeout_seconds = 30;
  return o;
}

std::string crc_text(const std::string& data) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", methods::crc_of(data));
  return text;
}

TEST(EveryMethod, ListAndViewNameEveryMethodWithTheDataCrc) {
  TempDir dir;
  write_file(dir / "A.ECS", sample().archive);
  const std::string crc = crc_text(sample().original);
  RunResult l = run_qz({"l", "A", "+"}, in(dir));
  ASSERT_EQ(l.exit_code, 0) << l.err;
  RunResult v = run_qz({"v", "A", "+"}, in(dir));
  ASSERT_EQ(v.exit_code, 0) << v.err;
  for (const MethodEntry& e : sample().entries) {
    const std::string tail = e.method + " " + crc + "\n";  // columns 65 to 74
    const std::string name_field = "  " + e.name + std::string(12 - e.name.size(), ' ');
    const size_t line = l.out.find("\n" + name_field);
    ASSERT_NE(line, std::string::npos) << e.name << "\n" << l.out;
    EXPECT_EQ(l.out.compare(line + 1 + 65, tail.size(), tail), 0) << e.name << "\n" << l.out;
    // V: the path on a line of its own, then the entry line without a name.
    const std::string path_line = "\n" + e.name + "\n";
    const size_t v_line = v.out.find(path_line + std::string(14, ' '));
    ASSERT_NE(v_line, std::string::npos) << e.name << "\n" << v.out;
    EXPECT_EQ(v.out.compare(v_line + path_line.size() + 65, tail.size(), tail), 0) << e.name << "\n" << v.out;
  }
  EXPECT_NE(l.out.find("\n    10 files"), std::string::npos) << l.out;
}

TEST(EveryMethod, TestDecodesEveryKnownMethodAndGoesOnPastTheUnknownOne) {
  TempDir dir;
  write_file(dir / "A.ECS", sample().archive);
  RunResult r = run_qz({"t", "A", "+"}, in(dir));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(r.timed_out);
  std::string logged;
  size_t previous = 0;
  for (const MethodEntry& e : sample().entries) {
    // Each line ends in its own result, in archive order.
    const std::string line_start = "\r" + std::string(is_unknown(e) ? "Skipped " : "Test    ") + e.name;
    const size_t at = r.err.find(line_start, previous);
    ASSERT_NE(at, std::string::npos) << e.name << "\n" << r.err;
    const size_t end = r.err.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string ending = is_unknown(e) ? " unknown method" : " OK";
    EXPECT_EQ(r.err.compare(end - ending.size(), ending.size(), ending), 0) << e.name << "\n" << r.err;
    previous = end;
    if (!is_unknown(e)) logged += e.name + "\n";
  }
  EXPECT_EQ(r.err.find("bad CRC"), std::string::npos) << r.err;
  // Standard output is redirected: one log line per tested entry.
  EXPECT_EQ(r.out, logged);
}

TEST(EveryMethod, ExtractAndXRestoreEveryFileByteForByteWithItsTime) {
  for (const char* command : {"e", "x"}) {
    TempDir dir;
    write_file(dir / "A.ECS", sample().archive);
    dir.make_dir("OUT");
    RunResult r = run_qz({command, "A", "OUT/", "+"}, in(dir));
    ASSERT_EQ(r.exit_code, 0) << command << "\n" << r.err;
    std::vector<std::string> expected;
    for (size_t k = 0; k < sample().entries.size(); ++k) {
      const MethodEntry& e = sample().entries[k];
      if (is_unknown(e)) continue;
      expected.push_back(e.name);
      EXPECT_EQ(dir.read("OUT/" + e.name), sample().original) << command << " " << e.method;
      EXPECT_EQ(dir.mtime("OUT/" + e.name), methods::seconds_at(static_cast<unsigned>(k))) << command << " " << e.method;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.list("OUT"), expected) << command;
    EXPECT_NE(r.err.find("Skipped M9.TXT"), std::string::npos) << r.err;
  }
}

TEST(EveryMethod, PrintWritesEachHeaderLineAndTheDataAndShowsTheLinesOnTheErrorStream) {
  TempDir dir;
  write_file(dir / "A.ECS", sample().archive);
  RunResult r = run_qz({"p", "A", "+"}, in(dir));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string expected;
  for (const MethodEntry& e : sample().entries) {
    if (is_unknown(e)) continue;
    expected += "\r\n<< " + e.name + " >>\r\n\r\n" + sample().original;
    // Standard output is redirected, so the per-file line and its result
    // appear on the error stream.
    const size_t at = r.err.find("\rPrint   " + e.name);
    ASSERT_NE(at, std::string::npos) << e.name << "\n" << r.err;
    const size_t end = r.err.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(r.err.compare(end - 3, 3, " OK"), 0) << e.name << "\n" << r.err;
    EXPECT_NE(r.err.find("....", at), std::string::npos);
  }
  EXPECT_TRUE(r.out == expected) << "standard output differs (" << r.out.size() << " vs " << expected.size() << " bytes)";
}

// Damaged packed data: the decoders cannot tell, so the CRC must; or the
// block reader finds the codes impossible.  Either way no crash, no hang,
// no damaged file left behind by E, and after a report the next entry is
// still read whole.
TEST(EveryMethod, DamagedDataOfEachCompressedMethodEndsInAReportOrACleanError) {
  const std::string& original = sample().original;
  for (const MethodEntry& good : sample().entries) {
    if (good.method == "-qz0-" || good.method == "-lz4-" || is_unknown(good)) continue;
    for (int damage = 0; damage < 2; ++damage) {
      MethodEntry bad = good;
      const size_t n = bad.packed.size();
      if (damage == 0) {  // a few bytes
        for (size_t at : {n / 3, n / 2, n * 2 / 3}) bad.packed[at] ^= 0x5A;
      } else {  // the whole second half
        for (size_t at = n / 2; at < n; ++at) bad.packed[at] = static_cast<uint8_t>(~bad.packed[at]);
      }
      // A sound entry follows, which a report must not keep from being read.
      const std::string archive =
          methods::level1_entry(bad, original) + methods::level1_entry(sample().entries[0], original) + std::string(1, '\0');
      for (const char* command : {"t", "e"}) {
        TempDir dir;
        write_file(dir / "A.ECS", archive);
        dir.make_dir("OUT");
        RunResult r = run_qz({command, "-m", "A", "OUT/", "+"}, in(dir));
        ASSERT_FALSE(r.timed_out) << good.method << " damage " << damage;
        EXPECT_EQ(r.term_signal, 0) << good.method;
        const std::string next = sample().entries[0].name;
        if (r.exit_code == 1) {
          EXPECT_NE(r.err.find("\rbad CRC\n"), std::string::npos) << good.method << "\n" << r.err;
          // The last line is the sound entry's, and it ends well.
          const size_t last = r.err.rfind('\n', r.err.size() - 2);
          ASSERT_NE(last, std::string::npos);
          EXPECT_NE(r.err.find(next, last), std::string::npos) << good.method << "\n" << r.err;
          EXPECT_EQ(r.err.compare(r.err.size() - 4, 4, " OK\n"), 0) << good.method << "\n" << r.err;
          const std::vector<std::string> kept =
              command == std::string("e") ? std::vector<std::string>{next} : std::vector<std::string>{};
          EXPECT_EQ(dir.list("OUT"), kept) << good.method << " " << command;
        } else {
          EXPECT_EQ(r.exit_code, 2) << good.method << "\n" << r.err;
          EXPECT_NE(r.err.find("Broken archive"), std::string::npos) << good.method << "\n" << r.err;
          EXPECT_TRUE(dir.list("OUT").empty()) << good.method << " " << command;
        }
        EXPECT_EQ(dir.read("A.ECS"), archive);
      }
    }
  }
}

}  // namespace
}  // namespace qz::test

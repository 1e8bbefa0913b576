// extract_entry on hand-made archives of stored entries: E with paths,
// P and T, the CRC check, and the entries that are reported and skipped.
#include "ops/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "format/entry_header.h"
#include "format/header_bytes.h"
#include "ops/decode_ahead.h"
#include "archive_run_reset.h"
#include "output_capture.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "shared/run_state.h"
#include "shared/settings.h"
#include "support/qz_test.h"

namespace qz {
namespace {

using test::Bytes;
using test::Fields;

// The two halves are a packed MS-DOS date and time: year 15 counted from 1980, month 6, day 15
// above, then 12 hours, 30 minutes and 22 two-second units below. That is 1995-06-15 12:30:44, the
// moment kSeconds gives in Unix time when the zone is UTC.
constexpr uint32_t kStamp = static_cast<uint32_t>((15u << 9 | 6u << 5 | 15u)) << 16 | (12u << 11 | 30u << 5 | 22u);
constexpr int32_t kSeconds = 803219444;

// Builds one level 1 entry whose data follows its header unpacked, so the packed and original
// sizes are equal whatever method name is given. The path is cut after its last slash: "DIR/P.TXT"
// puts "P.TXT" in the header itself and "DIR" with a 0xFF separator in an extended header. A path
// without a slash gets no extended headers.
Bytes stored_entry(const std::string& path, const std::string& data, const std::string& method = "-qz0-",
                   uint8_t attribute = 0x20, bool good_crc = true) {
  Fields f;
  f.method = method;
  f.packed = f.original = static_cast<uint32_t>(data.size());
  f.stamp = kStamp;
  f.attribute = attribute;
  f.crc = test::crc16(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  // Flipping fixed bits of the right CRC gives a value that is sure to differ from it, whatever
  // the data is.
  if (!good_crc) f.crc ^= 0x0101;
  const size_t slash = path.rfind('/');
  std::vector<test::Extended> exts;
  if (slash != std::string::npos) {
    std::string dir = path.substr(0, slash + 1);
    for (char& c : dir) {
      if (c == '/') c = '\xFF';
    }
    exts = {test::dir_ext(dir), test::crc_ext()};
  }
  Bytes b = test::level1(slash == std::string::npos ? path : path.substr(slash + 1), exts, f);
  test::put_text(b, data);
  return b;
}

class Extract : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stamp in a header carries no time zone, so the expected kSeconds holds on every machine
    // only with the zone fixed.
    test::use_utc();
    g_settings = Settings{};
    g_settings.command = 'E';
    g_settings.with_paths = 1;
    g_settings.no_query = 1;
  }
  void TearDown() override { test::end_archive_run(); }

  // Writes the archive and runs every entry through the command's operation.
  void extract_all(const Bytes& archive, const std::string& base_dir) {
    // The zero byte behind the last entry marks the archive's end: read_header then returns null
    // and leaves broken false, which the check after the loop relies on.
    dir_.write("a.ecs", std::string(archive.begin(), archive.end()) + std::string(1, '\0'));
    g_run.hold_path = dir_ / "a.ecs";
    g_run.archive_stream = platform::open_stream(g_run.hold_path.c_str(), "rb");
    ASSERT_NE(g_run.archive_stream, nullptr);
    // read_header goes on from next_header, so the first header's place must be set before the
    // loop.
    g_entry.next_header = find_first_header(g_run.archive_stream);
    bool broken = false;
    while (char* path = read_header(g_run.archive_stream, broken)) {
      switch (g_settings.command) {
        case 'T': test_entry(g_entry); break;
        case 'P': print_entry(g_entry); break;
        default: extract_entry(g_entry, base_dir.c_str()); break;
      }
      // The caller owns the path read_header returns. The pointers in g_entry are cleared with it
      // so that none is left to freed memory.
      std::free(path);
      g_entry.path = g_entry.name = nullptr;
    }
    EXPECT_FALSE(broken);
  }

  test::TempDir dir_;
};

// Leading slashes and ".." parts must not lead out of the base directory: "../../B.TXT" lands as
// OUT/B.TXT. The exact listing of OUT also shows that no stray directory was made for them.
TEST_F(Extract, StoredEntriesLandBelowTheBaseDirectoryWithTheirTimes) {
  Bytes archive = stored_entry("/DIR/A.TXT", "hello");
  test::append(archive, stored_entry("../../B.TXT", "lz4 data is stored", "-lz4-"));
  test::append(archive, stored_entry("EMPTY", ""));
  test::OutputCapture err(2);
  extract_all(archive, dir_ / "OUT/");
  EXPECT_EQ(dir_.read("OUT/DIR/A.TXT"), "hello");
  EXPECT_EQ(dir_.read("OUT/B.TXT"), "lz4 data is stored");
  EXPECT_EQ(dir_.read("OUT/EMPTY"), "");
  EXPECT_EQ(dir_.mtime("OUT/DIR/A.TXT"), kSeconds);
  EXPECT_EQ(dir_.list("OUT"), (std::vector<std::string>{"B.TXT", "DIR", "EMPTY"}));
  EXPECT_EQ(g_settings.exit_status, 0);
  // Each output file must be closed and its global pointer cleared by the time the run ends.
  EXPECT_EQ(g_run.file_stream, nullptr);
}

// Three entries are refused for different reasons: a method that is not known, attribute 0x22
// (archive 0x20 plus hidden 0x02), and a path of ".." that leaves no name. LAST.TXT arrives only
// if the data of each refused entry is passed over, so that the next header is found.
TEST_F(Extract, ReportedEntriesAreSkippedAndTheRunGoesOn) {
  Bytes archive = stored_entry("ODD.TXT", "x", "-zz9-");
  test::append(archive, stored_entry("HIDDEN.TXT", "x", "-qz0-", 0x22));
  test::append(archive, stored_entry("..", "x"));
  test::append(archive, stored_entry("LAST.TXT", "last"));
  test::OutputCapture err(2);
  extract_all(archive, dir_ / "OUT/");
  const std::string text = err.text();
  EXPECT_NE(text.find("unknown method"), std::string::npos);
  EXPECT_NE(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find("no file name"), std::string::npos);
  EXPECT_EQ(dir_.list("OUT"), std::vector<std::string>{"LAST.TXT"});
}

// The damaged file is removed without a question because SetUp sets no_query. The exit status
// stays 1 although the entry after it is extracted well.
TEST_F(Extract, CrcErrorDeletesTheFileUnderNoQuery) {
  Bytes archive = stored_entry("BAD.TXT", "damaged", "-qz0-", 0x20, false);
  test::append(archive, stored_entry("GOOD.TXT", "fine"));
  test::OutputCapture err(2);
  extract_all(archive, dir_ / "");
  EXPECT_FALSE(dir_.exists("BAD.TXT"));
  EXPECT_EQ(dir_.read("GOOD.TXT"), "fine");
  EXPECT_EQ(g_settings.exit_status, 1);
  EXPECT_NE(err.text().find("\rbad CRC\n"), std::string::npos);
}

TEST_F(Extract, AttributesAreSetOnlyWithAnyAttributes) {
  g_settings.any_attributes = 1;
  test::OutputCapture err(2);
  extract_all(stored_entry("RO.TXT", "x", "-qz0-", 0x21), dir_ / "");
  // 0x21 is archive plus read-only. Only the read-only bit is compared, so other bits the platform
  // reports do not matter.
  EXPECT_EQ(platform::get_attributes((dir_ / "RO.TXT").c_str()) & 0x01, 0x01);
}

// With standard output redirected, the names go there as a log and the verdicts go to standard
// error. The directory holding nothing but the archive shows that neither entry was written out.
TEST_F(Extract, TestComputesTheCrcWithoutWriting) {
  g_settings.command = 'T';
  g_settings.output_redirected = true;
  Bytes archive = stored_entry("A.TXT", "abc");
  test::append(archive, stored_entry("B.TXT", "abc", "-qz0-", 0x20, false));
  test::OutputCapture out(1);
  test::OutputCapture err(2);
  extract_all(archive, "");
  EXPECT_EQ(out.text(), "A.TXT\nB.TXT\n");  // one log line per tested entry
  EXPECT_NE(err.text().find(" OK\n"), std::string::npos);
  EXPECT_NE(err.text().find("bad CRC"), std::string::npos);
  EXPECT_EQ(g_settings.exit_status, 1);
  EXPECT_EQ(dir_.list(), std::vector<std::string>{"a.ecs"});
}

// The heading shows the bare name even though SetUp turns with_paths on and the entry has a
// directory.
TEST_F(Extract, PrintWritesTheHeaderLineAndTheData) {
  g_settings.command = 'P';
  test::OutputCapture out(1);
  test::OutputCapture err(2);
  extract_all(stored_entry("DIR/P.TXT", "printed"), "");
  EXPECT_EQ(out.text(), "\r\n<< P.TXT >>\r\n\r\nprinted");
  EXPECT_EQ(err.text(), "");  // standard output not redirected: no line at all
}

}  // namespace
}  // namespace qz

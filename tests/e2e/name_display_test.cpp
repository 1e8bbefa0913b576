// Names from an archive are shown with every control byte (below 32, and
// 127) as '?': a stored name can neither retitle or clear the terminal nor
// forge a line of its own.  The stored bytes and extraction stay as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

const std::string kTitle = "\x1B]0;OWNED\x07T.TXT";   // sets a terminal's title
const std::string kForged = "F.TXT  OK\nFAKE.TXT";     // forges a line
const std::string kRubout = "R\x7F\x08\x08.TXT";         // rubs out what was shown
const std::string kDeep = "D\x1B[2J/X.TXT";            // clears the screen, in a directory

bool has_control_bytes(const std::string& text, const std::string& allowed) {
  for (unsigned char c : text) {
    if ((c < 0x20 || c == 0x7F) && allowed.find(static_cast<char>(c)) == std::string::npos) return true;
  }
  return false;
}

class NameDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("ARC.ECS",
               stored_archive({{kTitle, "one\n"}, {kForged, "two\n"}, {kRubout, "three\n"}, {kDeep, "four\n"}}));
  }
  RunResult qz(const std::vector<std::string>& args) { return run_qz(args, {.cwd = dir_.path()}); }
  TempDir dir_;
};

TEST_F(NameDisplay, ListingsShowControlBytesAsQuestionMarks) {
  RunResult r = qz({"l", "ARC", "*.*"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(has_control_bytes(r.out, "\n")) << r.out;
  // Longer than twelve columns: a line of its own.
  EXPECT_NE(r.out.find("\n?]0;OWNED?T.TXT\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nF.TXT  OK?FAKE.TXT\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  R???.TXT     "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n+ X.TXT        "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   4 files"), std::string::npos) << r.out;

  r = qz({"v", "ARC", "*.*"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(has_control_bytes(r.out, "\n")) << r.out;
  EXPECT_NE(r.out.find("\nD?[2J/X.TXT\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nF.TXT  OK?FAKE.TXT\n"), std::string::npos) << r.out;

  r = qz({"l", "-n", "ARC", "*.*"});  // bare names
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "?]0;OWNED?T.TXT\nF.TXT  OK?FAKE.TXT\nR???.TXT\nX.TXT\n");
}

TEST_F(NameDisplay, TestLinesAndTheirLogShowControlBytesAsQuestionMarks) {
  RunResult r = qz({"t", "ARC", "*.*"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The log of a redirected standard output, one name a line.
  EXPECT_EQ(r.out, "?]0;OWNED?T.TXT\nF.TXT  OK?FAKE.TXT\nR???.TXT\nX.TXT\n");
  EXPECT_FALSE(has_control_bytes(r.err, "\r\n")) << r.err;  // the per-file lines' own CR and LF only
  EXPECT_EQ(r.err.find("\nFAKE.TXT"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("F.TXT  OK?FAKE.TXT"), std::string::npos) << r.err;
}

TEST_F(NameDisplay, PrintingShowsTheNameSafelyAndTheDataAsStored) {
  RunResult r = qz({"p", "ARC", "R*.*"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("<< R???.TXT >>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("three\n"), std::string::npos) << r.out;
  EXPECT_FALSE(has_control_bytes(r.err, "\r\n")) << r.err;
}

TEST_F(NameDisplay, ExtractionAndTheStoredBytesAreUnchanged) {
  const std::string before = dir_.read("ARC.ECS");
  RunResult r = qz({"e", "-m", "ARC", "OUT/", "R*.*"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(has_control_bytes(r.out + r.err, "\r\n")) << r.out << r.err;
  // The output name keeps the byte 127, as it always did; bytes up to 32
  // were always made '_' for the file system.
  EXPECT_EQ(dir_.read("OUT/R\x7F__.TXT"), "three\n");
  EXPECT_EQ(dir_.read("ARC.ECS"), before);
}

}  // namespace
}  // namespace qz::test

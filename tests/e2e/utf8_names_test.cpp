// Names of this host in UTF-8: their bytes 0x80-0x9F and 0xE0-0xFD begin a
// double-byte character only before a real second byte, so a '/' after one
// stays a separator.  Names of real double-byte characters are unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "add_fixtures.h"
#include "driver_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

using Names = std::vector<std::string>;

class Utf8Names : public ::testing::Test {
 protected:
  RunResult qz(const std::vector<std::string>& args) { return run_qz(args, {.cwd = dir_.path()}); }
  TempDir dir_;
};

// "dirÄ" ends in the bytes C3 84; 0x84 may begin a double-byte character,
// but '/' can never be its second byte.
TEST_F(Utf8Names, ADirectoryEndingInALeadByteKeepsItsSeparator) {
  dir_.write("dir\xC3\x84/FILE.TXT", "first file\n");
  dir_.write("dir\xC3\x84/sub\xE2\x80\x94/NOTE.TXT", "second file\n");
  RunResult r = qz({"a", "-r2", "-x", "ARC", "dir\xC3\x84"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  WalkedArchive w = walk_archive(dir_.read("ARC.ECS"));
  ASSERT_TRUE(w.well_formed);
  Names paths = paths_of(w);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (Names{"DIR\xC3\x84/FILE.TXT", "DIR\xC3\x84/SUB\xE2\x80\x94/NOTE.TXT"}));

  r = qz({"x", "ARC", "OUT/", "*.*"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir_.read("OUT/DIR\xC3\x84/FILE.TXT"), "first file\n");
  EXPECT_EQ(dir_.read("OUT/DIR\xC3\x84/SUB\xE2\x80\x94/NOTE.TXT"), "second file\n");
}

TEST_F(Utf8Names, AFileArgumentThroughSuchADirectoryIsFound) {
  dir_.write("dir\xC3\x84/FILE.TXT", "data\n");
  RunResult r = qz({"a", "-x", "ARC", "dir\xC3\x84/file.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(paths_of(walk_archive(dir_.read("ARC.ECS"))), (Names{"DIR\xC3\x84/FILE.TXT"}));
  // Selecting the entry by its directory works the same way.
  r = qz({"v", "ARC", "dir\xC3\x84/*.*"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("DIR\xC3\x84/FILE.TXT\n"), std::string::npos) << r.out;
}

// 0x95 0x5C is one character whose second byte looks like '\': it is never
// taken for a separator, in an archive's names or on the command line.
TEST_F(Utf8Names, RealDoubleByteNamesAreReadAsBefore) {
  dir_.write("ARC.ECS", stored_archive({{"D\\\x95\x5C.TXT", "one\n"}, {"\x95\x5C\\X.TXT", "two\n"}}));
  RunResult r = qz({"v", "ARC", "*.*"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\nD/\x95\x5C.TXT\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n\x95\x5C/X.TXT\n"), std::string::npos) << r.out;
  r = qz({"l", "ARC", "\x95\x5C.*"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("+ \x95\x5C.TXT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   1 files"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qz::test

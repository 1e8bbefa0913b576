// Patterns against this host's long names: a name that fits 8.3 matches as
// on DOS; a longer one as on systems with long names ('*' spans dots, the
// extension follows the last dot, "*.*" and "+" match every name).  The
// same rule holds in the directory walk, for file arguments and when
// entries of an archive are selected.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "add_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

using Names = std::vector<std::string>;

class LongNamePatterns : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("notes.md", "notes\n");
    dir_.write("v1.2.md", "version notes\n");
    dir_.write("changelog.Debian.gz", "not really compressed\n");
    dir_.write("sub/x.tar.gz", "nor this\n");
    dir_.write("sub/README", "read me\n");
  }
  RunResult qz(const std::vector<std::string>& args) { return run_qz(args, {.cwd = dir_.path()}); }
  Names stored(const std::string& archive) {
    WalkedArchive w = walk_archive(dir_.read(archive));
    EXPECT_TRUE(w.well_formed);
    Names paths = paths_of(w);
    std::sort(paths.begin(), paths.end());
    return paths;
  }
  TempDir dir_;
};

TEST_F(LongNamePatterns, StarDotStarTakesEveryFileOfTheTree) {
  for (const char* recurse : {"-r", "-r1", "-r2"}) {
    SCOPED_TRACE(recurse);
    RunResult r = qz({"a", recurse, "-x", "ALL", "*.*"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(stored("ALL.ECS"),
              (Names{"CHANGELOG.DEBIAN.GZ", "NOTES.MD", "SUB/README", "SUB/X.TAR.GZ", "V1.2.MD"}));
    ASSERT_EQ(qz({"d", "ALL", "*.*"}).exit_code, 0);
  }
  // Without recursion the folder's own files, and "+" does the same.
  for (const char* pattern : {"*.*", "+"}) {
    SCOPED_TRACE(pattern);
    RunResult r = qz({"a", "HERE", pattern});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(stored("HERE.ECS"), (Names{"CHANGELOG.DEBIAN.GZ", "NOTES.MD", "V1.2.MD"}));
    ASSERT_EQ(qz({"d", "HERE", "*.*"}).exit_code, 0);
  }
}

TEST_F(LongNamePatterns, AnExtensionIsWhatFollowsTheLastDot) {
  RunResult r = qz({"a", "-r", "-x", "GZ", "*.gz"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(stored("GZ.ECS"), (Names{"CHANGELOG.DEBIAN.GZ", "SUB/X.TAR.GZ"}));

  r = qz({"a", "FLAT", "*.gz"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(stored("FLAT.ECS"), (Names{"CHANGELOG.DEBIAN.GZ"}));

  r = qz({"a", "-r", "-x", "MD", "*.md"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(stored("MD.ECS"), (Names{"NOTES.MD", "V1.2.MD"}));

  // "*.Debian" is no extension of changelog.Debian.gz.
  r = qz({"a", "-r", "NONE", "*.Debian"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_FALSE(dir_.exists("NONE.ECS"));
}

TEST_F(LongNamePatterns, EntriesWithLongNamesAreSelectedByTheSameRule) {
  ASSERT_EQ(qz({"a", "-r", "-x", "ARC", "*.*"}).exit_code, 0);
  RunResult r = qz({"x", "ARC", "OUT/", "*.gz"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Extraction makes the names 8.3; both entries are there.
  EXPECT_EQ(dir_.list("OUT"), (Names{"CHANGELO.GZ", "SUB"}));
  EXPECT_EQ(dir_.read("OUT/SUB/X.TAR.GZ"), "nor this\n");

  r = qz({"v", "ARC", "v1.*"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\nV1.2.MD\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   1 files"), std::string::npos) << r.out;

  r = qz({"l", "ARC", "*"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // '*' spans the dots of the long names; README and NOTES.MD fit 8.3, and
  // a lone '*' takes only the one without a dot.
  EXPECT_NE(r.out.find("   4 files"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("NOTES.MD"), std::string::npos) << r.out;

  // Deleting by a long name's extension keeps everything else.
  r = qz({"d", "ARC", "*.gz"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(stored("ARC.ECS"), (Names{"NOTES.MD", "SUB/README", "V1.2.MD"}));
}

}  // namespace
}  // namespace qz::test

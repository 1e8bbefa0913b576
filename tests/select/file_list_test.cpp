#include "select/file_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fatal_catcher.h"
#include "platform/stream.h"
#include "support/qz_test.h"
#include "select/file_args.h"
#include "shared/settings.h"
#include "fresh_arguments.h"

namespace qz {
namespace {

using test::catch_fatal;
using Names = std::vector<std::string>;

// A small tree, searched from inside it:
//   A.TXT  b.txt  C.DOC  .HIDDEN  QZTMP)1(.ECS
//   SUB/D.TXT  SUB/QZTMP)2(.ECS  SUB/DEEP/E.TXT  SUB/.DOTDIR/F.TXT
class CollectFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    g_settings = Settings{};
    start_file_args();
    tree_.write("A.TXT", "a");
    tree_.write("b.txt", "b");
    tree_.write("C.DOC", "c");
    tree_.write(".HIDDEN", "h");
    tree_.write("QZTMP)1(.ECS", "t");
    tree_.write("SUB/D.TXT", "d");
    tree_.write("SUB/QZTMP)2(.ECS", "t");
    tree_.write("SUB/DEEP/E.TXT", "e");
    tree_.write("SUB/.DOTDIR/F.TXT", "f");
    tree_.set_mtime("A.TXT", 1000000000);
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(tree_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    start_file_args();
    g_settings = Settings{};
  }

  // Collects for the arguments (all with one base directory) and returns
  // the stored names in list order.
  Names collect(const std::vector<const char*>& arguments, const char* base_dir = "") {
    start_file_args();
    for (const char* argument : arguments) add_file_arg(argument, base_dir);
    collect_files();
    return stored_names();
  }
  static Names stored_names() {
    Names out;
    for (const FileNode* node = file_list(); node != nullptr; node = node->next) out.push_back(node->stored_name);
    return out;
  }
  static Names disk_paths() {
    Names out;
    for (const FileNode* node = file_list(); node != nullptr; node = node->next) out.push_back(node->disk_path);
    return out;
  }

  test::TempDir tree_;
  std::filesystem::path old_cwd_;
};

TEST_F(CollectFiles, PlusTakesTheVisibleFilesOfOneDirectory) {
  EXPECT_EQ(collect({"+"}), (Names{"A.TXT", "C.DOC", "B.TXT"}));
  EXPECT_EQ(files_found(), 3);
  // The temporary file was found, and counts, but is not collected.
  EXPECT_EQ(file_args()->match_count, 4);
  const FileNode* first = file_list();
  EXPECT_STREQ(first->file_name, "A.TXT");
  EXPECT_EQ(first->file_name, first->disk_path);
  EXPECT_EQ(first->matched, 0);
  EXPECT_EQ(first->time, 1000000000);
}

TEST_F(CollectFiles, HiddenFilesNeedAnyAttributes) {
  EXPECT_EQ(collect({"*.*"}), (Names{"A.TXT", "C.DOC", "B.TXT"}));
  g_settings.any_attributes = 1;
  EXPECT_EQ(collect({"*.*"}), (Names{".HIDDEN", "A.TXT", "C.DOC", "B.TXT"}));
}

TEST_F(CollectFiles, BaseDirectoriesAndStoredParts) {
  EXPECT_EQ(collect({"*.TXT"}, "SUB/"), (Names{"D.TXT"}));
  EXPECT_EQ(disk_paths(), (Names{"SUB/D.TXT"}));
  EXPECT_EQ(collect({"DEEP/*.TXT"}, "SUB/"), (Names{"E.TXT"}));

  g_settings.with_paths = 1;
  EXPECT_EQ(collect({"DEEP/*.TXT"}, "SUB/"), (Names{"DEEP/E.TXT"}));
  EXPECT_EQ(disk_paths(), (Names{"SUB/DEEP/E.TXT"}));
  EXPECT_EQ(collect({"SUB/*.*"}), (Names{"SUB/D.TXT"}));

  // A rooted argument keeps its leading '/' in the stored name.
  const std::string rooted = tree_.path() + "/SUB/D.TXT";
  collect({rooted.c_str()}, "SUB/");
  ASSERT_EQ(stored_names().size(), 1u);
  EXPECT_EQ(stored_names()[0], disk_paths()[0]);
  EXPECT_EQ(stored_names()[0][0], '/');
}

// Drive prefixes: here "C:" and "C:SRC" are plain directory names, so the
// search paths built from them can be walked for real.
TEST_F(CollectFiles, DrivePrefixesDecideWhereTheStoredPartBegins) {
  tree_.write("C:/WORK/SRC/X.C", "work");
  tree_.write("C:/SRC/X.C", "root of the drive");
  tree_.write("C:SRC/X.C", "current directory of the drive");
  struct Case {
    const char* base_dir;
    const char* argument;
    const char* disk_path;
    const char* with_paths;
  };
  const Case cases[] = {
      {"C:/WORK/", "SRC/*.C", "C:/WORK/SRC/X.C", "SRC/X.C"},
      {"", "C:SRC/*.C", "C:SRC/X.C", "SRC/X.C"},
      {"C:/WORK/", "C:SRC/*.C", "C:SRC/X.C", "SRC/X.C"},  // the argument's drive wins
      {"C:/WORK/", "/SRC/*.C", "C:/SRC/X.C", "/SRC/X.C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base_dir) + c.argument);
    g_settings.with_paths = 0;
    EXPECT_EQ(collect({c.argument}, c.base_dir), (Names{"X.C"}));
    EXPECT_EQ(disk_paths(), (Names{c.disk_path}));
    g_settings.with_paths = 1;
    EXPECT_EQ(collect({c.argument}, c.base_dir), (Names{c.with_paths}));
  }
}

TEST_F(CollectFiles, RecurseOneAppliesTheBaseNameInEverySubdirectory) {
  g_settings.recurse = 1;
  EXPECT_EQ(collect({"*.TXT"}), (Names{"A.TXT", "D.TXT", "E.TXT", "B.TXT"}));
  EXPECT_EQ(disk_paths(), (Names{"A.TXT", "SUB/D.TXT", "SUB/DEEP/E.TXT", "B.TXT"}));
  g_settings.with_paths = 1;
  EXPECT_EQ(collect({"SUB/*.TXT"}), (Names{"SUB/D.TXT", "SUB/DEEP/E.TXT"}));
}

TEST_F(CollectFiles, RecurseOneHoldsALongBaseNamePatternInFull) {
  tree_.write("SUB/REPORT.quarterlysummary", "r");
  g_settings.recurse = 1;
  EXPECT_EQ(collect({"*.QUARTERLYSUMMARY"}), (Names{"REPORT.QUARTERLYSUMMARY"}));
  EXPECT_EQ(collect({"REPORT.QUARTERLYSUMMARX"}), Names{});
}

TEST_F(CollectFiles, RecurseZeroNeverEntersDirectories) {
  EXPECT_EQ(collect({"SUB"}), Names{});
  EXPECT_EQ(file_args()->match_count, 0);
}

TEST_F(CollectFiles, RecurseTwoTakesEverythingBelowANamedDirectory) {
  g_settings.recurse = 2;
  g_settings.with_paths = 1;
  EXPECT_EQ(collect({"SUB"}), (Names{"SUB/D.TXT", "SUB/DEEP/E.TXT"}));
  // "." is searched as a directory: everything below the base directory.
  EXPECT_EQ(collect({"."}),
            (Names{"./A.TXT", "./C.DOC", "./SUB/D.TXT", "./SUB/DEEP/E.TXT", "./B.TXT"}));
  EXPECT_EQ(collect({"."}, "SUB/"), (Names{"./D.TXT", "./DEEP/E.TXT"}));
  EXPECT_EQ(disk_paths(), (Names{"SUB/./D.TXT", "SUB/./DEEP/E.TXT"}));
}

TEST_F(CollectFiles, SameNameFromTwoDirectoriesIsFatalWithoutPaths) {
  tree_.write("SUB/A.TXT", "second");
  g_settings.recurse = 1;
  auto fatal = catch_fatal([&] { collect({"A.TXT"}); });
  ASSERT_TRUE(fatal.has_value());
  EXPECT_EQ(fatal->role, Fatal::duplicate_name);
  EXPECT_EQ(fatal->name, "A.TXT");

  g_settings.with_paths = 1;
  EXPECT_FALSE(catch_fatal([&] { collect({"A.TXT"}); }).has_value());
  EXPECT_EQ(stored_names(), (Names{"A.TXT", "SUB/A.TXT"}));
}

TEST_F(CollectFiles, SameFileThroughTwoArgumentsIsTakenOnce) {
  EXPECT_EQ(collect({"A.TXT", "a.txt", "*.TXT"}), (Names{"A.TXT", "B.TXT"}));
  const FileArg* arg = file_args();
  EXPECT_EQ(arg->match_count, 1);
  EXPECT_EQ(arg->next->match_count, 1);        // found, although already collected
  EXPECT_EQ(arg->next->next->match_count, 2);
  EXPECT_EQ(files_found(), 2);
}

TEST_F(CollectFiles, TwoNamesThatDifferOnlyInCaseAreTwoFiles) {
  tree_.write("x.dat", "lower");
  tree_.write("X.DAT", "upper");
  auto fatal = catch_fatal([&] { collect({"*.DAT"}); });
  ASSERT_TRUE(fatal.has_value());
  EXPECT_EQ(fatal->role, Fatal::duplicate_name);
  EXPECT_EQ(fatal->name, "X.DAT");
}

TEST_F(CollectFiles, NamesAreStoredInUpperCaseOrLowerCaseWithCaseModeTwo) {
  g_settings.with_paths = 1;
  EXPECT_EQ(collect({"sub/d.txt", "c.doc"}), (Names{"SUB/D.TXT", "C.DOC"}));
  g_settings.case_mode = 2;
  EXPECT_EQ(collect({"SUB/D.TXT", "b.txt"}), (Names{"sub/d.txt", "b.txt"}));
  EXPECT_EQ(disk_paths(), (Names{"sub/d.txt", "b.txt"}));
}

TEST_F(CollectFiles, DoubleByteNamesKeepTheirSecondBytes) {
  const std::string name = "\x95\x61x.txt";  // 0x61 is 'a' when it stands alone
  tree_.write(name, "k");
  collect({"*.TXT"});
  const Names names = stored_names();
  EXPECT_NE(std::find(names.begin(), names.end(), std::string("\x95\x61X.TXT")), names.end());
}

TEST_F(CollectFiles, ASubdirectorySearchPathOverSixtyFiveBytesIsFatal) {
  const std::string long_name(60, 'L');
  tree_.write("SUB/" + long_name + "/X.TXT", "x");
  g_settings.recurse = 2;
  auto fatal = catch_fatal([&] { collect({"SUB"}); });
  ASSERT_TRUE(fatal.has_value());
  EXPECT_EQ(fatal->role, Fatal::path_too_long);
  EXPECT_EQ(fatal->name, "SUB/" + long_name + "/*.*");
}

TEST_F(CollectFiles, FindInFileListComparesExactlyAndMarksTheNode) {
  g_settings.with_paths = 1;
  g_settings.recurse = 1;
  collect({"*.TXT"});
  EXPECT_EQ(find_in_file_list("sub/d.txt"), nullptr);  // letter case counts
  EXPECT_EQ(find_in_file_list("D.TXT"), nullptr);
  FileNode* node = find_in_file_list("SUB/D.TXT");
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->disk_path, "SUB/D.TXT");
  EXPECT_EQ(node->matched, 1);
  EXPECT_EQ(file_list()->matched, 0);
}

TEST_F(CollectFiles, CollectingAgainStartsAnEmptyList) {
  collect({"*.TXT"});
  collect({"*.DOC"});
  EXPECT_EQ(stored_names(), (Names{"C.DOC"}));
  EXPECT_EQ(find_in_file_list("A.TXT"), nullptr);
  EXPECT_EQ(files_found(), 1);
  reset_files_found();
  EXPECT_EQ(files_found(), 0);
}

// Many files, straight into the list: order, first node and exact lookups
// hold with the index as they do for a walk of the list.
TEST(FileListIndex, ManyNodesKeepOrderAndLookUpExactly) {
  g_settings = Settings{};
  start_file_args();
  collect_files();  // without arguments: an empty list
  const std::string dir;
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) add_to_file_list(dir, 0, ("F" + std::to_string(i)).c_str(), i);
  // The same file again is dropped, keeping the first node.
  add_to_file_list(dir, 0, "F7", 99);
  int index = 0;
  for (const FileNode* node = file_list(); node != nullptr; node = node->next, ++index) {
    ASSERT_EQ(node->stored_name, "F" + std::to_string(index));
  }
  EXPECT_EQ(index, kCount);
  EXPECT_EQ(files_found(), kCount % 65536);
  FileNode* seven = find_in_file_list("F7");
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->time, 7);
  EXPECT_EQ(find_in_file_list("f7"), nullptr);
  EXPECT_EQ(find_in_file_list("F"), nullptr);
  start_file_args();
}

// The entries of an archive mostly come in list order, but any order,
// repeats and names not in the list must give exactly what the index gives.
TEST(FileListIndex, LookupsInAnyOrderFindTheNodeOfThatName) {
  g_settings = Settings{};
  start_file_args();
  collect_files();  // without arguments: an empty list
  const std::string dir;
  const char* names[] = {"A", "B", "B1", "C", "D", "E"};
  for (int i = 0; i < 6; ++i) add_to_file_list(dir, 0, names[i], i);
  struct Case {
    const char* path;
    int time;  // of the node expected; -1: none
  };
  const Case lookups[] = {
      {"A", 0}, {"B", 1}, {"B1", 2},  // in list order
      {"E", 5},                       // ahead, to the end of the list
      {"D", 4},                       // back again
      {"D", 4},                       // the same name twice
      {"E", 5},  {"b", -1},  {"C", 3},  {"B", 1}, {"B1", 2},
      {"", -1},  {"B1x", -1}, {"C", 3}, {"A", 0},
      {"B1", 2},  // the next node's name is a prefix of the one asked for
      {"B", 1},  {"B", 1},  // the one asked for is a prefix of the next node's
  };
  for (const Case& c : lookups) {
    SCOPED_TRACE(c.path);
    FileNode* node = find_in_file_list(c.path);
    if (c.time < 0) {
      EXPECT_EQ(node, nullptr);
      continue;
    }
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->stored_name, c.path);
    EXPECT_EQ(node->time, c.time);
    EXPECT_EQ(node->matched, 1);
  }
  for (const FileNode* node = file_list(); node != nullptr; node = node->next) {
    EXPECT_EQ(node->matched, 1) << node->stored_name;
  }
  collect_files();  // emptied: nothing is found any more
  EXPECT_EQ(find_in_file_list("A"), nullptr);
  start_file_args();
}

class ReportUnmatched : public test::FreshArguments {};

TEST_F(ReportUnmatched, NamesEachArgumentThatFoundNothing) {
  add_file_arg("FOUND.C", "");
  add_file_arg("MISSING.C", "");
  add_file_arg("ALSO.H", "");
  file_args()->match_count = 2;
  ::testing::internal::CaptureStderr();
  const uint16_t status = report_unmatched();
  platform::std_err().flush();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(g_settings.exit_status, 1);
  EXPECT_EQ(err.rfind("\n", 0), 0u);  // one line feed before the first
  EXPECT_NE(err.find("MISSING.C"), std::string::npos);
  EXPECT_NE(err.find("ALSO.H"), std::string::npos);
  EXPECT_EQ(err.find("FOUND.C"), std::string::npos);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3);
}

TEST_F(ReportUnmatched, EverythingMatchedPrintsNothing) {
  add_file_arg("A", "");
  file_args()->match_count = 1;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(report_unmatched(), 0);
  platform::std_err().flush();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ReportUnmatched, NothingMatchedIsFatalWithoutAName) {
  add_file_arg("A", "");
  add_file_arg("B", "");
  auto fatal = catch_fatal([] { report_unmatched(); });
  ASSERT_TRUE(fatal.has_value());
  EXPECT_EQ(fatal->role, Fatal::file_not_found);
  EXPECT_FALSE(fatal->named);
}

}  // namespace
}  // namespace qz

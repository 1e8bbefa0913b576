/*
 * Checks which archive-style paths a file argument selects under each recurse, match_path and
 * case_mode setting, and what the argument list records. Most tests set the program-wide settings,
 * then pass one argument and a path list to the helper, which returns the selected paths in input
 * order. The last two add several arguments themselves, then look at the returned base directories
 * and the linked list. The fixture resets settings and arguments around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "select/file_args.h"
#include "shared/settings.h"
#include "fresh_arguments.h"

namespace qz {
namespace {

class SelectEntry : public test::FreshArguments {
 protected:
  // Which of the paths the single argument selects.
  std::vector<std::string> selected_by(const char* argument, const std::vector<std::string>& paths) {
    // Drops the argument of the previous call, so a test can call this repeatedly. The settings
    // are left alone and carry over from one call to the next.
    start_file_args();
    add_file_arg(argument, "");
    std::vector<std::string> out;
    for (const std::string& path : paths) {
      if (select_entry(path.c_str()) != nullptr) out.push_back(path);
    }
    return out;
  }

  // DIRX/A.C shares its first letters with DIR, so it shows up in a result if a directory is
  // compared as bare text without its '/'.
  const std::vector<std::string> paths_ = {"A.C", "DIR/A.C", "DIR/SUB/A.C", "OTHER/A.C", "DIR/B.H",
                                           "DIRX/A.C"};
};

using Paths = std::vector<std::string>;

TEST_F(SelectEntry, RecurseZeroMatchesBaseNamesUnlessPathsAreDistinguished) {
  EXPECT_EQ(selected_by("A.C", paths_), (Paths{"A.C", "DIR/A.C", "DIR/SUB/A.C", "OTHER/A.C", "DIRX/A.C"}));
  EXPECT_EQ(selected_by("*.H", paths_), (Paths{"DIR/B.H"}));
  // An argument with a directory part is matched against the whole path.
  EXPECT_EQ(selected_by("DIR/*.*", paths_), (Paths{"DIR/A.C", "DIR/B.H"}));
  g_settings.match_path = 1;
  EXPECT_EQ(selected_by("A.C", paths_), (Paths{"A.C"}));
  EXPECT_EQ(selected_by("+", paths_), (Paths{"A.C"}));  // "+" covers names without '/'
}

TEST_F(SelectEntry, RecurseOneTakesTheSubtreeOfTheDirectoryPart) {
  g_settings.recurse = 1;
  // The directory part anchors the subtree and the name part is looked for at any depth in it:
  // DIR/SUB/A.C is taken, A.C and OTHER/A.C lie outside.
  EXPECT_EQ(selected_by("DIR/A.C", paths_), (Paths{"DIR/A.C", "DIR/SUB/A.C"}));
  EXPECT_EQ(selected_by("*.C", paths_), (Paths{"A.C", "DIR/A.C", "DIR/SUB/A.C", "OTHER/A.C", "DIRX/A.C"}));
  EXPECT_EQ(selected_by("D*/*.H", paths_), (Paths{"DIR/B.H"}));
}

TEST_F(SelectEntry, RecurseTwoTakesEverythingBelowAMatchingDirectory) {
  g_settings.recurse = 2;
  EXPECT_EQ(selected_by("DIR", paths_), (Paths{"DIR/A.C", "DIR/SUB/A.C", "DIR/B.H"}));
  EXPECT_EQ(selected_by("DIR/SUB", paths_), (Paths{"DIR/SUB/A.C"}));
  EXPECT_EQ(selected_by("A.C", paths_), (Paths{"A.C"}));
  EXPECT_EQ(selected_by("*.*", paths_), paths_);
  // A lone '*' stops at the dot of a name without directory.
  EXPECT_EQ(selected_by("*", paths_), (Paths{"DIR/A.C", "DIR/SUB/A.C", "OTHER/A.C", "DIR/B.H", "DIRX/A.C"}));
}

TEST_F(SelectEntry, CaseModeDecidesWhetherLowerCasePatternsSelectUpperCaseNames) {
  EXPECT_EQ(selected_by("a.c", {"A.C"}), (Paths{"A.C"}));
  g_settings.case_mode = 1;
  EXPECT_EQ(selected_by("a.c", {"A.C"}), Paths{});
}

TEST_F(SelectEntry, FirstSelectingArgumentWinsAndCountsTheMatch) {
  const char* const base_one = "ONE/";
  add_file_arg("*.C", base_one);
  add_file_arg("A.*", "");
  add_file_arg("B.H", nullptr);

  // Compares addresses, not text: the pointer handed to add_file_arg must come back.
  EXPECT_EQ(select_entry("A.C"), base_one);
  EXPECT_STREQ(select_entry("A.H"), "");
  EXPECT_STREQ(select_entry("B.H"), "");  // no base directory reads as ""
  EXPECT_EQ(select_entry("X.Y"), nullptr);

  // A.C fits both "*.C" and "A.*" but counts for the first alone; the second owes its 1 to A.H.
  // X.Y adds to none.
  const FileArg* arg = file_args();
  EXPECT_EQ(arg->match_count, 1);
  EXPECT_EQ(arg->next->match_count, 1);  // not tried for A.C
  EXPECT_EQ(arg->next->next->match_count, 1);
}

TEST_F(SelectEntry, ArgumentsKeepTheirOrderTextAndNamePart) {
  add_file_arg("DIR/SUB/X.C", "BASE/");
  add_file_arg("Y.C", "");
  const FileArg* first = file_args();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->text, "DIR/SUB/X.C");
  EXPECT_STREQ(first->name_part, "X.C");
  // The name part points into the argument's own text, past the 8 characters of "DIR/SUB/".
  EXPECT_EQ(first->name_part, first->text + 8);
  EXPECT_STREQ(first->base_dir, "BASE/");
  EXPECT_EQ(first->match_count, 0);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->name_part, first->next->text);
  EXPECT_EQ(first->next->next, nullptr);
}

}  // namespace
}  // namespace qz

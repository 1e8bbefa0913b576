// Two entries of one archive whose stored paths become the same 8.3 output
// name: the later one is never dropped or written over without a word.  It
// is skipped with a line naming both stored paths (under -m2 it takes a
// numbered name, as any name in the way does) and the run ends with status
// 1.  Files that an earlier run made are in the way as they always were.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "driver_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

// 1996-06-15 12:00:00, a year after kSomeDosTime.
constexpr uint32_t kLaterDosTime = ((16u << 9 | 6u << 5 | 15u) << 16) | (12u << 11);

struct CollisionCase {
  const char* what;
  std::vector<std::string> args;    // after "ARC"
  std::string first_path;           // stored paths of the two entries
  std::string second_path;
  uint32_t second_time;
  std::string output;               // below the tree, what both become
};

void PrintTo(const CollisionCase& c, std::ostream* os) { *os << c.what; }

// A stored path as the messages show it: a line feed becomes '?'.
std::string shown(std::string path) {
  for (char& ch : path) {
    if (ch == '\n') ch = '?';
  }
  return path;
}

class ExtractCollisions : public ::testing::TestWithParam<CollisionCase> {};

TEST_P(ExtractCollisions, TheLaterEntryIsSkippedWithALineNamingBoth) {
  const CollisionCase& c = GetParam();
  TempDir dir;
  write_file(dir / "ARC.ECS", archive_of({stored_entry(c.first_path, "the first entry\n"),
                                          stored_entry(c.second_path, "the second entry\n", c.second_time)}));
  std::vector<std::string> args{c.args[0], "ARC"};
  args.insert(args.end(), c.args.begin() + 1, c.args.end());
  // On a terminal, so that a question (which must not come) could be
  // answered: Y would write the second entry over the first.
  RunOptions options = in_utc(dir);
  options.keys = {{"overwrite?", "Y"}};
  options.timeout_seconds = 20;
  RunResult r = run_on_terminal(args, options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err.find("overwrite?"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(shown(c.second_path) + " : same output name as " + shown(c.first_path) + "\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("name taken"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read(c.output), "the first entry\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractCollisions,
    ::testing::Values(
        // Today's rule would call the second one "same or newer" and skip it
        // with status 0.
        CollisionCase{"same time", {"x", "OUT/", "-m1", "+"}, "changelog1.md", "changelog2.md", kSomeDosTime,
                      "OUT/changelo.md"},
        // Today's rule would write the newer one over the first.
        CollisionCase{"second newer", {"x", "OUT/", "-m1", "+"}, "changelog1.md", "changelog2.md", kLaterDosTime,
                      "OUT/changelo.md"},
        // E drops the directories: two READMEs meet in one folder.
        CollisionCase{"e without paths", {"e", "OUT/", "-m1", "+"}, "a/README.TXT", "b/README.TXT", kLaterDosTime,
                      "OUT/README.TXT"},
        // Control bytes of the stored paths are shown as '?' (and made '_'
        // in the output name).
        CollisionCase{"control bytes", {"x", "OUT/", "-m1", "+"}, "line\nFAKE1.txt", "line\nFAKE2.txt",
                      kLaterDosTime, "OUT/line_FAK.txt"},
        // A question would not have told which entry the file came from.
        CollisionCase{"asking", {"x", "OUT/", "+"}, "notes.markdown", "notes.markup", kLaterDosTime,
                      "OUT/notes.mar"}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

TEST(ExtractCollision, UnderM2TheLaterEntryTakesANumberedNameAndIsNamed) {
  TempDir dir;
  write_file(dir / "ARC.ECS", archive_of({stored_entry("changelog1.md", "the first entry\n"),
                                          stored_entry("changelog2.md", "the second entry\n")}));
  RunResult r = run_qz({"x", "ARC", "OUT/", "-m2", "+"}, in_utc(dir));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("changelog2.md : same output name as changelog1.md\n"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("OUT/changelo.md"), "the first entry\n");
  EXPECT_EQ(dir.read("OUT/changelo.000"), "the second entry\n");
  EXPECT_EQ(dir.list("OUT"), (std::vector<std::string>{"changelo.000", "changelo.md"}));
}

TEST(ExtractCollision, FilesOfAnEarlierRunAreInTheWayAsBefore) {
  TempDir dir;
  write_file(dir / "ARC.ECS", archive_of({stored_entry("ONE.TXT", "one\n"), stored_entry("TWO.TXT", "two\n")}));
  ASSERT_EQ(run_qz({"x", "ARC", "OUT/", "-m1", "+"}, in_utc(dir)).exit_code, 0);
  // The same entries again: the files are as new, so both are skipped as
  // same or newer, with status 0 and no word about output names.
  RunResult again = run_qz({"x", "ARC", "OUT/", "-m1", "+"}, in_utc(dir));
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.err.find("same output name"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("same or newer file exists"), std::string::npos) << again.err;
  // With -m2 they take numbered names, still with status 0.
  RunResult numbered = run_qz({"x", "ARC", "OUT/", "-m2", "+"}, in_utc(dir));
  EXPECT_EQ(numbered.exit_code, 0) << numbered.err;
  EXPECT_EQ(numbered.err.find("same output name"), std::string::npos) << numbered.err;
  EXPECT_EQ(dir.read("OUT/ONE.000"), "one\n");
  EXPECT_EQ(dir.read("OUT/TWO.000"), "two\n");
}

TEST(ExtractCollision, EntriesWithDistinctOutputNamesAllArriveWithStatus0) {
  TempDir dir;
  write_file(dir / "ARC.ECS", archive_of({stored_entry("a/README.TXT", "a\n"), stored_entry("b/README.TXT", "b\n")}));
  RunResult r = run_qz({"x", "ARC", "OUT/", "-m1", "+"}, in_utc(dir));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("same output name"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("OUT/a/README.TXT"), "a\n");
  EXPECT_EQ(dir.read("OUT/b/README.TXT"), "b\n");
}

}  // namespace
}  // namespace qz::test

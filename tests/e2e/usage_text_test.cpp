// The usage text leaves the real binary byte for byte as tools/usage.txt
// holds it (CR LF line ends included), on standard output only; --help and
// --version are the two conventional words of the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/qz_test.h"

namespace qz::test {
namespace {

std::string usage_text() { return read_file(source_dir() + "/tools/usage.txt"); }

TEST(UsageText, IsTheBuiltInBlockExactlyOnStandardOutput) {
  const std::string expected = usage_text();
  ASSERT_FALSE(expected.empty());
  TempDir dir;
  RunResult r = run_qz({"-?"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
  EXPECT_TRUE(dir.list().empty());  // nothing written
}

TEST(LongOptions, HelpPrintsTheUsageTextAndSucceedsWhereverItStands) {
  const std::string expected = usage_text();
  ASSERT_FALSE(expected.empty());
  for (const auto& args : {std::vector<std::string>{"--help"}, std::vector<std::string>{"a", "arc", "f", "--help"},
                           std::vector<std::string>{"-x", "--help", "-q"}}) {
    TempDir dir;
    dir.write("f", "data");
    RunResult r = run_qz(args, {.cwd = dir.path()});
    EXPECT_EQ(r.exit_code, 0) << args.size();
    EXPECT_EQ(r.err, "") << args.size();
    EXPECT_EQ(r.out, expected) << args.size();
    EXPECT_EQ(dir.list(), std::vector<std::string>{"f"});  // no archive made
  }
}

TEST(LongOptions, VersionPrintsTheNameAndTheVersion) {
  TempDir dir;
  RunResult r = run_qz({"--version"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::string("qz ") + QZ_PROJECT_VERSION + "\n");
  EXPECT_TRUE(dir.list().empty());
}

// Only the two whole words, and only as typed: every other spelling is the
// option letters it always was, and an error before them still comes first.
TEST(LongOptions, OtherSpellingsAndEarlierErrorsStayAsTheyWere) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--HELP"}, "Unknown option: E\n"},
      {{"--helpme"}, "Unknown option: e\n"},
      {{"-help"}, "Unknown option: e\n"},
      {{"--versions"}, "Unknown option: v\n"},
      {{"---version"}, "Unknown option: v\n"},
      {{"-q", "--help"}, "Unknown option: q\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run_qz(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, c.message) << c.args[0];
  }
}

TEST(LongOptions, AreNotWordsOfAListOrOfTheDefaultOptions) {
  TempDir dir;
  dir.write("names.lst", "--version\n");
  struct Case {
    std::vector<std::string> args;
    RunOptions options;
  } cases[] = {
      {{"l", "arc"}, {.cwd = dir.path(), .stdin_data = "--version\n"}},
      {{"l", "arc", "@names.lst"}, {.cwd = dir.path()}},
      {{"l", "arc", "+"}, {.cwd = dir.path(), .env = {{"QZO", "--version"}}}},
  };
  for (const Case& c : cases) {
    RunResult r = run_qz(c.args, c.options);
    EXPECT_EQ(r.exit_code, 2) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
    EXPECT_EQ(r.err, "Unknown option: v\n") << c.args.back();
  }
}

TEST(LongOptions, AfterDoubleDashTwoTheWordIsAFileName) {
  TempDir dir;
  dir.write("--help", "a file with an odd name");
  RunResult r = run_qz({"--2", "a", "arc", "--help"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("usage"), std::string::npos);
  RunResult listed = run_qz({"-n", "l", "arc", "+"}, {.cwd = dir.path()});
  EXPECT_NE(listed.out.find("--HELP"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace qz::test

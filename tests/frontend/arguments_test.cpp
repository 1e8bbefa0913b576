// The argument phase in process: options, token classification and the
// archive name rules (the paths that end the process are tested end to end).
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "frontend/arguments.h"
#include "frontend/option_table.h"
#include "select/file_args.h"
#include "shared/settings.h"

namespace qz {
namespace {

// Feeds command line tokens or bare option strings to the argument code and checks what ends up in
// g_settings and the file argument list. Both are global, so SetUp resets them and TearDown frees
// the directory copies before dropping the list. Tests that need the closing steps classify their
// tokens first and then call finish_arguments or apply_archive_name_rules. In the expected values,
// arg_state is -1 after the command, 0 after the archive name, and then grows by one per file
// argument.
class Arguments : public ::testing::Test {
 protected:
  void SetUp() override {
    g_settings = Settings{};
    start_file_args();
  }
  // The program keeps its base directories to the end; a test gives back
  // the copies it made.
  void TearDown() override {
    // Collects by address, because several arguments may share one copy and it must be freed once.
    // Empty strings are skipped and not passed to free.
    std::set<const char*> copies;
    for (FileArg* a = file_args(); a != nullptr; a = a->next) {
      if (a->base_dir != nullptr && *a->base_dir != '\0') copies.insert(a->base_dir);
    }
    // The current base directory may have no file argument after it, so the list alone could miss
    // it.
    if (*g_settings.base_dir != '\0') copies.insert(g_settings.base_dir);
    for (const char* copy : copies) std::free(const_cast<char*>(copy));
    // The list goes only after its pointers were collected; resetting the settings next drops the
    // freed base_dir.
    start_file_args();
    g_settings = Settings{};
  }

  // Classifies the tokens as if they came from the command line.
  void classify(std::vector<std::string> tokens) {
    ArgumentSources sources;
    // Remembers where this call's tokens start, so a second classify in the same test does not
    // process the earlier ones again.
    size_t first = owned_.size();
    for (std::string& t : tokens) {
      std::vector<char> text(t.begin(), t.end());
      text.push_back('\0');
      owned_.push_back(text);
    }
    // Runs after all tokens are stored. The code gets writable, zero-terminated text, as it would
    // from argv.
    for (size_t i = first; i < owned_.size(); ++i) classify_token(owned_[i].data(), sources);
  }

  // The file arguments as "base_dir|text".
  std::vector<std::string> file_arg_list() const {
    std::vector<std::string> out;
    for (FileArg* a = file_args(); a != nullptr; a = a->next) out.push_back(std::string(a->base_dir) + "|" + a->text);
    return out;
  }

  // Keeps the token texts alive after classify returns. Growing the outer vector moves the inner
  // ones but leaves their character buffers in place, so earlier pointers stay valid.
  std::vector<std::vector<char>> owned_;
};

TEST_F(Arguments, CommandLetterThenArchiveThenFiles) {
  classify({"u", "arc", "f1", "f2"});
  EXPECT_EQ(g_settings.command, 'U');
  EXPECT_TRUE(g_settings.changes_archive);
  EXPECT_EQ(g_settings.archive_name, "arc");
  EXPECT_EQ(g_settings.arg_state, 2);
  EXPECT_EQ(file_arg_list(), (std::vector<std::string>{"|f1", "|f2"}));
}

TEST_F(Arguments, WhatIsNotACommandIsListedAsTheArchive) {
  struct Case {
    const char* first;
    char command;
    const char* archive;
  } cases[] = {{"z", 'L', "z"}, {"ab", 'L', "ab"}, {"Uu", 'L', "Uu"}, {"d", 'D', ""}, {"t", 'T', ""}};
  // "Uu" starts with a command letter but is two characters long, so it is taken as an archive
  // name and the command falls back to L. A lone "d" is a command that still waits for its
  // archive, hence -1.
  for (const Case& c : cases) {
    // Empties the file list before the token texts of the previous case are released.
    SetUp();
    owned_.clear();
    classify({c.first});
    EXPECT_EQ(g_settings.command, c.command) << c.first;
    EXPECT_EQ(g_settings.archive_name, c.archive) << c.first;
    EXPECT_EQ(g_settings.arg_state, c.command == 'L' ? 0 : -1) << c.first;
  }
}

TEST_F(Arguments, XBecomesExtractWithPathsAndNoQueriesThatLaterOptionsChange) {
  classify({"x", "arc"});
  EXPECT_EQ(g_settings.command, 'E');
  EXPECT_EQ(g_settings.with_paths, 1);
  EXPECT_EQ(g_settings.no_query, 1);
  EXPECT_FALSE(g_settings.changes_archive);
  // x only presets the two settings, so a later option still overrides them.
  classify({"-m0"});
  EXPECT_EQ(g_settings.no_query, 0);
}

TEST_F(Arguments, OptionsMayStandBeforeTheCommandAndAnywhereAfter) {
  classify({"-x", "e", "-r2", "arc", "-n", "f"});
  EXPECT_EQ(g_settings.command, 'E');
  EXPECT_EQ(g_settings.with_paths, 1);
  EXPECT_EQ(g_settings.recurse, 2);
  EXPECT_EQ(g_settings.no_indicator, 1);
  EXPECT_EQ(g_settings.archive_name, "arc");
  // Options do not advance the state: e gives -1, arc gives 0 and f gives 1, whatever stands
  // between them.
  EXPECT_EQ(g_settings.arg_state, 1);
}

TEST_F(Arguments, ValueCharactersAndToggles) {
  struct Case {
    const char* option;
    uint8_t Settings::*setting;
    uint8_t expected;
  } cases[] = {
      {"x", &Settings::with_paths, 1},    {"x2", &Settings::with_paths, 2}, {"x+", &Settings::with_paths, 1},
      {"x-", &Settings::with_paths, 0},   {"x1", &Settings::with_paths, 1}, {"X0", &Settings::with_paths, 0},
      {"h", &Settings::header_level, 0},  // default 1 toggles to 0
      {"h2", &Settings::header_level, 2}, {"xx", &Settings::with_paths, 0}, {"x2x", &Settings::with_paths, 0},
      {"-", &Settings::plain_prefixes, 1},
  };
  // A letter without a value character toggles: zero becomes 1 and a nonzero value becomes 0. So
  // "x2x" sets 2 and then drops to 0, while "x+" sets 1 outright.
  for (const Case& c : cases) {
    g_settings = Settings{};
    parse_options(c.option);
    EXPECT_EQ(g_settings.*(c.setting), c.expected) << c.option;
  }
}

TEST_F(Arguments, LettersCombineInOneOptionArgument) {
  // m is not a value character, so x toggles and m is read as the next option letter.
  parse_options("xm");
  EXPECT_EQ(g_settings.with_paths, 1);
  EXPECT_EQ(g_settings.no_query, 1);
  g_settings = Settings{};
  parse_options("x");
  // The toggle acts on the stored setting, so it also works across separate calls: 0, 1, 0.
  parse_options("x");
  EXPECT_EQ(g_settings.with_paths, 0);
}

TEST_F(Arguments, StorePatternsAndTheWorkDirectory) {
  // The leading dot is dropped, so ".exe" is stored as "exe"; giving a pattern also sets the mode
  // to 2.
  parse_options("z.exe");
  EXPECT_EQ(g_settings.store_mode, 2);
  parse_options("zcom");
  EXPECT_EQ(g_settings.store_list, (std::vector<std::string>{"com", "exe"}));  // newest first

  g_settings = Settings{};
  parse_options("z");
  EXPECT_EQ(g_settings.store_mode, 1);
  EXPECT_TRUE(g_settings.store_list.empty());
  parse_options("z2");
  EXPECT_EQ(g_settings.store_mode, 2);
  EXPECT_TRUE(g_settings.store_list.empty());

  parse_options("wc:/w");
  EXPECT_EQ(g_settings.use_work_dir, 1);
  EXPECT_EQ(g_settings.work_dir, "c:/w");
  // Switching the work directory off keeps its name.
  parse_options("w-");
  EXPECT_EQ(g_settings.use_work_dir, 0);
  EXPECT_EQ(g_settings.work_dir, "c:/w");
  // Whatever follows the directory belongs to it.
  parse_options("xw/tmp/x");
  // Only the x before w toggles. If the x ending "/tmp/x" were read as an option, with_paths would
  // be back at 0.
  EXPECT_EQ(g_settings.with_paths, 1);
  EXPECT_EQ(g_settings.work_dir, "/tmp/x");
}

TEST_F(Arguments, BaseDirectoriesApplyToTheArgumentsAfterThem) {
  classify({"e", "arc", "a\\", "f1", "b/c:", "f2", "./", "f3", "d\\e\\f4"});
  // A token ending in a separator or a colon replaces the base directory rather than extending it,
  // and "./" clears it. A path such as d\e\f4 stays one file argument with its separators
  // converted.
  EXPECT_EQ(file_arg_list(), (std::vector<std::string>{"a/|f1", "b/c:|f2", "|f3", "|d/e/f4"}));
  // Four files are counted; the three directory tokens are not.
  EXPECT_EQ(g_settings.arg_state, 4);
}

TEST_F(Arguments, PlainPrefixesMakeAtAndDashOrdinary) {
  classify({"--", "e", "arc", "@names"});  // the option letter '-' toggles to 1
  EXPECT_EQ(g_settings.plain_prefixes, 1);
  EXPECT_EQ(file_arg_list(), (std::vector<std::string>{"|@names"}));
  // At level 1 the dash still introduces options, which is how "--2" gets through. At level 2 "-x"
  // becomes a file name, and the list keeps growing from the first call.
  classify({"--2", "-x", "@y"});
  EXPECT_EQ(g_settings.plain_prefixes, 2);
  EXPECT_EQ(file_arg_list(), (std::vector<std::string>{"|@names", "|-x", "|@y"}));
}

TEST_F(Arguments, FinishingAddsTheMatchAllPatternAndTheOldMethodLevel) {
  classify({"e", "arc", "out/", "-o"});
  finish_arguments();
  // No file was named, so "+" is added, and it takes the base directory in force, out/.
  EXPECT_EQ(file_arg_list(), (std::vector<std::string>{"out/|+"}));
  EXPECT_EQ(g_settings.header_level, 0);
}

TEST_F(Arguments, ArchiveNameRules) {
  struct Case {
    const char* command;
    const char* given;
    const char* expected;
    uint8_t header_level;
  } cases[] = {
      {"l", "arc", "arc.ECS", 1},
      {"l", "dir\\sub\\arc", "dir/sub/arc.ECS", 1},
      {"l", "arc.dat", "arc.dat", 1},          // L changes nothing: no question
      {"a", "arc.ecs", "arc.ecs", 1},          // the comparison ignores case
      {"a", "d.x/arc", "d.x/arc.ECS", 1},      // a dot in the directory is not an extension
      {"-m", "arc.dat", "arc.dat", 0},         // no_query: no question, level 0
  };
  for (const Case& c : cases) {
    SetUp();
    owned_.clear();
    // The "-m" row uses the command field as a marker: its tokens are -m and then the command u.
    if (std::string(c.command) == "-m") {
      classify({"-m", "u", c.given, "f"});
    } else {
      classify({c.command, c.given, "f"});
    }
    // Needs the command, the options and the name already classified, since the same "arc.dat"
    // keeps level 1 under l but gets level 0 under u with -m.
    apply_archive_name_rules();
    EXPECT_EQ(g_settings.archive_name, c.expected) << c.given;
    EXPECT_EQ(g_settings.header_level, c.header_level) << c.given;
  }
}

TEST(OptionTable, SixteenDistinctLettersWithValuesFromTheirPositions) {
  for (int i = 0; i < kOptionCount; ++i) {
    for (int j = i + 1; j < kOptionCount; ++j) EXPECT_NE(kOptionTable[i].letter, kOptionTable[j].letter);
    // Comparing addresses shows that the lookup finds this very entry, which needs the letters to
    // be distinct.
    EXPECT_EQ(find_option(kOptionTable[i].letter), &kOptionTable[i]);
  }
  EXPECT_EQ(find_option('?'), nullptr);
  EXPECT_EQ(find_option('e'), nullptr);
  const char* values = "0-1+2";
  // Each value is the index in the string halved: '+' at index 3 gives 1, and '2' at index 4 gives
  // 2.
  const int expected[] = {0, 0, 1, 1, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(option_value(values[i]), expected[i]) << values[i];
  EXPECT_EQ(option_value('3'), -1);
  // The end of an option string must not count as a value character, or a bare "x" would set a
  // value instead of toggling.
  EXPECT_EQ(option_value('\0'), -1);
}

}  // namespace
}  // namespace qz

// The argument phase of the real binary: usage, options, missing names,
// response files, redirected names, default options and the extension
// question, with exit statuses and the two output streams checked apart.
#include <gtest/gtest.h>

#include <string>

#include "driver_fixtures.h"
#include "frontend/command_table.h"
#include "frontend/option_table.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

TEST(CliUsage, NoArgumentsOrQuestionMarkPrintTheUsageTextWithEveryTableDescription) {
  // The question mark counts on its own and also behind another letter in the same argument, as in
  // -x?.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"-?"},
                           std::vector<std::string>{"-x?"}}) {
    RunResult r = run_qz(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "");
    // The tables that drive the parser are the ones the usage text shows.
    for (const CommandEntry& c : kCommandTable) EXPECT_NE(r.out.find(c.usage), std::string::npos) << c.usage;
    // Loops over the table itself, so an option added there is checked without touching this test.
    for (const OptionEntry& o : kOptionTable) EXPECT_NE(r.out.find(o.usage), std::string::npos) << o.usage;
  }
}

TEST(CliUsage, AnUnknownOptionNamesItsLetterAndTouchesNothing) {
  TempDir dir;
  // The bad option comes last and behind a valid letter: x is accepted, and only q is named. All
  // arguments must therefore be checked before the command starts, or an archive might already
  // exist.
  RunResult r = run_qz({"a", "arc", "f", "-xq"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Unknown option: q"), std::string::npos) << r.err;
  EXPECT_TRUE(dir.list().empty());
}

TEST(CliArguments, StatusTwoCasesOfTheArgumentPhase) {
  TempDir dir;
  // Empty on purpose: it serves as the redirected input of the E case, where a list without any
  // names is an error and does not mean all entries.
  dir.write("names.txt", "");
  struct Case {
    std::vector<std::string> args;
    std::string stdin_file;
    std::string message;
  } cases[] = {
      {{"e"}, "", "No archive name given\n"},
      {{"-x", "l"}, "", "No archive name given\n"},
      {{"d", "arc"}, "", "No file names given\n"},
      {{"e", "arc"}, "names.txt", "No file names given\n"},  // a redirected empty list
      {{"@missing.lst"}, "", "Read error : missing.lst\n"},
      {{"l", "nothing", "f"}, "", "Archive not found : nothing.ECS\n"},
  };
  for (const Case& c : cases) {
    RunOptions options{.cwd = dir.path()};
    if (!c.stdin_file.empty()) options.stdin_file = dir / c.stdin_file;
    // Only D runs on a terminal. With redirected input the names would be read from there, and the
    // case is about having no source of names at all. Unlike L and E, D does not take a missing
    // name as all entries.
    RunResult r = c.stdin_file.empty() && c.args[0] == "d" ? run_on_terminal(c.args, options)
                                                           : run_qz(c.args, options);
    EXPECT_EQ(r.exit_code, 2) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, c.message) << c.args[0];
  }
  // None of the failed runs may create anything, not even the archive whose name was given.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"names.txt"}));
}

TEST(CliArguments, ATerminalOnStandardInputMeansAllEntriesWhenNoNameIsGiven) {
  TempDir dir;
  write_file(dir / "ARC.ECS", stored_archive({{"ONE.TXT", "one"}, {"TWO.TXT", "two"}}));
  // The terminal makes the difference: the same command with redirected input would wait for a
  // list of names there.
  RunResult r = run_on_terminal({"l", "-n", "arc"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("ONE.TXT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TWO.TXT"), std::string::npos) << r.out;
}

TEST(CliArguments, RedirectedInputIsAListOfNames) {
  TempDir dir;
  write_file(dir / "ARC.ECS", stored_archive({{"ONE.TXT", "one"}, {"TWO.TXT", "two"}, {"SIX.TXT", "six"}}));
  // Line ends and blanks both separate names, and leading blanks are skipped. The 0x1A byte stands
  // directly behind six.txt, which must still count in full, while two.txt after it must not.
  RunResult r = run_qz({"e", "arc"}, {.cwd = dir.path(), .stdin_data = "one.txt\r\n  six.txt\x1a two.txt",
                                      .stdin_from_data = true});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.read("ONE.TXT"), "one");
  EXPECT_EQ(dir.read("SIX.TXT"), "six");
  EXPECT_FALSE(dir.exists("TWO.TXT"));  // Ctrl-Z ends the list
}

TEST(CliArguments, AResponseFileIsReadWholeBeforeTheNextArgumentAndDoesNotNest) {
  TempDir dir;
  write_file(dir / "ARC.ECS", stored_archive({{"ONE.TXT", "one"}, {"TWO.TXT", "two"}, {"@X", "at"}}));
  // Supplies the command, the archive, a base directory and two names. The base holds for the
  // names after it, until another one is given.
  dir.write("cmd.lst", "e arc\r\n out/ one.txt @x\n");
  dir.make_dir("out");
  // The ./ after the response file switches the base back, so two.txt lands in the current
  // directory. This works only if the whole file is taken in before the next argument.
  RunResult r = run_qz({"@cmd.lst", "./", "two.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.read("out/ONE.TXT"), "one");
  EXPECT_EQ(dir.read("out/@X"), "at");  // "@x" inside the file is a name
  EXPECT_EQ(dir.read("TWO.TXT"), "two");
}

TEST(CliArguments, DefaultOptionsActFirstAndTheShortVariableWins) {
  TempDir dir;
  write_file(dir / "ARC.ECS", stored_archive({{"ONE.TXT", "one"}}));
  // QZO lists names only (-n); QZOPT, ignored when QZO is set, would give an
  // unknown option.
  RunResult r = run_on_terminal({"l", "arc"}, {.cwd = dir.path(), .env = {{"QZO", " -n "}, {"QZOPT", "-q"}}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The heading is missing because -n from QZO took effect, blanks around it included.
  EXPECT_EQ(r.out.find("Listing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ONE.TXT"), std::string::npos);

  // The counterpart: with QZO unset, the same QZOPT value is read and fails, so above it was
  // really ignored and not merely harmless.
  RunResult only_long = run_on_terminal({"l", "arc"}, {.cwd = dir.path(), .env = {{"QZOPT", "-q"}}});
  EXPECT_EQ(only_long.exit_code, 2);
  EXPECT_NE(only_long.err.find("Unknown option: q"), std::string::npos);

  // A command from the variable: the first token that is not an option.
  RunResult command = run_on_terminal({"arc"}, {.cwd = dir.path(), .env = {{"QZO", "-n e"}}});
  // The variable and the arguments together read as -n e arc. On a terminal without names, E then
  // takes every entry.
  EXPECT_EQ(command.exit_code, 0) << command.err;
  EXPECT_EQ(dir.read("ONE.TXT"), "one");
}

TEST(CliArguments, ABaseDirectoryAloneExtractsEverythingUnderIt) {
  TempDir dir;
  write_file(dir / "ARC.ECS", stored_archive({{"ONE.TXT", "one"}, {"TWO.TXT", "two"}}));
  dir.make_dir("out");
  // The name ends in a backslash, which marks a directory just as a slash does. It is a base
  // directory and not a file name, so all entries are still selected.
  RunResult r = run_on_terminal({"e", "arc", "out\\"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(dir.list("out"), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));
  // Nothing may land beside the archive: both files belong below out and nowhere else.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"ARC.ECS", "out"}));
}

TEST(CliArguments, AddReplacesWhateverTheTimesEvenWithTheCheckSwitchedBackOn) {
  TempDir dir;
  write_file(dir / "ARC.ECS", stored_archive({{"ONE.TXT", "old"}}));  // from 1995
  dir.write("one.txt", "new");
  dir.set_mtime("one.txt", 600000000);  // 1989
  // The option comes after the command and the names, yet must not bring the time check back for
  // A: the 1989 file still replaces the entry from 1995.
  RunResult r = run_qz({"a", "arc", "one.txt", "-c0"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  dir.make_dir("out");
  RunResult back = run_qz({"e", "arc", "out/", "+"}, {.cwd = dir.path()});
  EXPECT_EQ(back.exit_code, 0) << back.err;
  // Read back from the archive, so this shows that the data was replaced; the exit status alone
  // would not tell a skipped file from a stored one.
  EXPECT_EQ(dir.read("out/ONE.TXT"), "new");
}

TEST(CliArguments, TheExtensionQuestionGuardsAChangingCommand) {
  TempDir dir;
  dir.write("f.txt", "data");
  // N: nothing is touched, status 2.
  RunResult no = run_qz_pty({"a", "arc.dat", "f.txt"}, {.cwd = dir.path(), .keys = {{"[Y/N]", "n"}}});
  EXPECT_EQ(no.exit_code, 2) << no.err;
  EXPECT_NE(no.err.find("arc.dat"), std::string::npos) << no.err;
  EXPECT_NE(no.err.find("N\n"), std::string::npos) << no.err;  // the answer is echoed
  EXPECT_FALSE(dir.exists("arc.dat"));

  // Y: the archive is made with level-0 headers.
  RunResult yes = run_qz_pty({"a", "arc.dat", "f.txt"}, {.cwd = dir.path(), .keys = {{"[Y/N]", "y"}}});
  EXPECT_EQ(yes.exit_code, 0) << yes.err;
  std::string archive = dir.read("arc.dat");
  // Must stay an ASSERT: the next line reads byte 20, which a shorter file would not have.
  ASSERT_GT(archive.size(), 21u);
  EXPECT_EQ(archive[20], 0);  // the level byte

  // No question for L, nor for a changing command with no_query.
  RunResult list = run_on_terminal({"l", "arc.dat"}, {.cwd = dir.path()});
  // Run on a terminal so that a question could be asked; its absence then means that L does not
  // ask, not that there was nobody to ask.
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.err.find("[Y/N]"), std::string::npos);
  // With -m the odd extension is accepted without a question, and the level-0 headers still follow
  // from the name.
  RunResult quiet = run_qz({"a", "-m", "other.dat", "f.txt"}, {.cwd = dir.path()});
  EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_EQ(dir.read("other.dat")[20], 0);
}

TEST(CliArguments, ATypedInterruptAtTheQuestionAborts) {
  TempDir dir;
  dir.write("f.txt", "data");
  // The question also comes for a name that ends in .ecs but has another dot before it. The key
  // sent is Ctrl-C, typed in place of an answer.
  RunResult r = run_qz_pty({"a", "arc.b.ecs", "f.txt"}, {.cwd = dir.path(), .keys = {{"[Y/N]", "\x03"}}});
  // The program ends by itself with status 2 and its own message, the same status as after an N,
  // and no archive is begun.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("Aborted\n"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("arc.b.ecs"));
}

}  // namespace
}  // namespace qz::test

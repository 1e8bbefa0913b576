// The per-file line and the progress row, on the captured error stream.
#include "ops/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/entry_header.h"
#include "ops/current_job.h"
#include "output_capture.h"
#include "shared/settings.h"

namespace qz {
namespace {

// The ticks at which a row of `total` ticks draws its marks.
std::vector<uint32_t> mark_ticks(uint32_t total, uint32_t width) {
  std::vector<uint32_t> ticks;
  // The first mark falls at tick 0, because next starts at 0 and a row of at least one tick lets n
  // = 0 through. A total of 0 never enters the loop and gives an empty row.
  uint32_t next = 0;
  for (uint32_t n = 0; n < total; ++n) {
    if (n < next) continue;
    ticks.push_back(n);
    // next_mark_tick is asked only at a tick that draws, and its answer holds until that tick is
    // reached. An answer at or beyond total ends the row.
    next = next_mark_tick(n, total, width);
  }
  return ticks;
}

// The second argument is the block size as a power of two: 13 means 8192 bytes, so 8193 bytes need
// 2 ticks.
TEST(ProgressArithmetic, TickTotalIsTheNumberOfBlocksRoundedUp) {
  EXPECT_EQ(tick_total_for(0, 13), 0u);
  EXPECT_EQ(tick_total_for(1, 13), 1u);
  EXPECT_EQ(tick_total_for(8192, 13), 1u);
  EXPECT_EQ(tick_total_for(8193, 13), 2u);
  EXPECT_EQ(tick_total_for(100 * 8192, 13), 100u);
  // Beyond sixteen bits: a 3 GB file, and the largest size the format holds.
  EXPECT_EQ(tick_total_for(3000000000u, 13), 366211u);
  // Rounding up by adding 8191 in 32 bits would wrap here and give 0. The right answer is 2^32 /
  // 2^13 = 524288, and with 2^11 byte blocks 2097152.
  EXPECT_EQ(tick_total_for(0xFFFFFFFFu, 13), 524288u);
  EXPECT_EQ(tick_total_for(0xFFFFFFFFu, 11), 2097152u);
}

TEST(ProgressArithmetic, RowDrawsOneMarkPerColumn) {
  auto hundred = mark_ticks(100, kNormalWidth);
  ASSERT_EQ(hundred.size(), 57u);
  EXPECT_EQ(hundred[0], 0u);
  EXPECT_EQ(hundred[1], 1u);
  EXPECT_EQ(mark_ticks(5, kNormalWidth), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(mark_ticks(0, kNormalWidth).empty());

  // 57 and 58 lie on both sides of the normal width. With 57 ticks every one draws; with 58 the
  // last column falls at 56 x 58 / 57 = 56, so tick 57 stays silent.
  for (uint32_t total : {57u, 58u, 1000u, 366211u, 524288u, 2097152u}) {
    for (uint32_t width : {kNormalWidth, kLongWidth}) {
      auto ticks = mark_ticks(total, width);
      EXPECT_EQ(ticks.size(), std::min(total, width)) << total << "/" << width;
      EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
      EXPECT_LT(ticks.back(), total);
    }
  }
}

// Worked out by hand: with more ticks than columns, the mark of column k
// (from 0) is drawn at tick k x total / width, rounded down; with fewer,
// every tick draws.
TEST(ProgressArithmetic, EachColumnIsDrawnAtItsShareOfTheTicks) {
  const std::vector<uint32_t> hundred = mark_ticks(100, 57);
  ASSERT_GE(hundred.size(), 11u);
  // Column 2 is drawn at 200 / 57 = 3 and column 3 at 300 / 57 = 5, so ticks 2 and 4 pass without
  // a mark.
  EXPECT_EQ(std::vector<uint32_t>(hundred.begin(), hundred.begin() + 11),
            (std::vector<uint32_t>{0, 1, 3, 5, 7, 8, 10, 12, 14, 15, 17}));
  EXPECT_EQ(mark_ticks(3, 57), (std::vector<uint32_t>{0, 1, 2}));
  for (uint32_t total : {58u, 100u, 999u, 4096u, 30000u, 65534u, 65536u, 366211u, 2097152u}) {
    for (uint32_t width : {kNormalWidth, kLongWidth}) {
      std::vector<uint32_t> expected;
      // A 64-bit k keeps k * total from wrapping for any 32-bit total.
      for (uint64_t k = 0; k < std::min(width, total); ++k) {
        expected.push_back(static_cast<uint32_t>(total > width ? k * total / width : k));
      }
      EXPECT_EQ(mark_ticks(total, width), expected) << total << "/" << width;
    }
  }
}

// Gives each test default settings, zeroed file counts and one entry. g_job is not reset here, so
// a test that depends on the size sets it itself, directly or through run_file.
class ProgressLine : public ::testing::Test {
 protected:
  void SetUp() override {
    g_settings = Settings{};
    g_settings.command = 'E';
    entry_.path = path_;
    // The name points into the path buffer, past the four bytes of "DIR/", so both stay valid as
    // long as the fixture does.
    entry_.name = path_ + 4;
    reset_file_counts();
  }
  void TearDown() override { g_settings = Settings{}; }

  // One file of `blocks` 8 KB blocks: line, row and one tick per block.
  void run_file(uint32_t blocks, uint8_t mark, const char* given = nullptr) {
    g_job = codec::CoderJob{};
    // The size is an exact multiple of the block, so the tick total equals blocks. It is set
    // before the line begins because the number of dots depends on it.
    g_job.original_size = blocks * 8192;
    g_job.dictionary_bits = 13;
    begin_file_line(entry_, "Verb", given);
    start_progress(false, false);
    reset_ticks();
    for (uint32_t i = 0; i < blocks; ++i) progress_tick_impl(mark);
    show_result("OK");
  }

  char path_[16] = "DIR/FILE.TXT";
  EntryHeader entry_;
};

TEST_F(ProgressLine, NormalLayoutDrawsDotsThenMarks) {
  // The verb is padded to 8 columns and the name to 14. The leading carriage return lets the
  // second copy of the line overwrite the first on a terminal.
  const std::string line = "\rVerb    FILE.TXT      ";
  struct Case {
    uint32_t blocks;
    uint8_t mark;
    std::string shown;
  };
  const Case cases[] = {
      {100, 'c', std::string(57, 'c')},
      {5, 'c', "ccccc"},
      {5, 0, "     "},  // the coders' byte 0 shows as a blank
      {0, 'c', ""},
  };
  for (const Case& c : cases) {
    test::OutputCapture err(2);
    run_file(c.blocks, c.mark);
    // The dots are laid down first, at most 57 of them, then the line is repeated and the marks
    // cover them. With 0 blocks the line still comes twice, with nothing between.
    const std::string dots(std::min<uint32_t>(c.blocks, 57), '.');
    EXPECT_EQ(err.text(), line + dots + line + c.shown + " OK\n") << c.blocks;
  }
}

TEST_F(ProgressLine, IndicatorSettings) {
  {
    g_settings.no_indicator = 1;  // the line without dots; ticks silent
    test::OutputCapture err(2);
    run_file(10, 'c');
    // The line comes once, since there are no dots to go back over. The result follows directly
    // after the padded name and one space.
    EXPECT_EQ(err.text(), "\rVerb    FILE.TXT       OK\n");
  }
  {
    g_settings.no_indicator = 2;  // nothing at all
    test::OutputCapture err(2);
    run_file(10, 'c');
    report_file(entry_, "message", nullptr);
    list_file(entry_, "Delete");
    EXPECT_EQ(err.text(), "");
  }
  {
    g_settings.no_indicator = 0;  // the caller asked for no indicator
    test::OutputCapture err(2);
    // With these settings begin_file_line only prepares the line. The text comes out in
    // start_progress, which is why the stream can stay empty.
    begin_file_line(entry_, "Print", nullptr);
    start_progress(true, true);
    reset_ticks();
    progress_tick_impl('c');
    EXPECT_EQ(err.text(), "");
  }
}

TEST_F(ProgressLine, LongLayoutShowsCountersAndThePath) {
  g_settings.long_names = 1;
  g_settings.command = 'U';
  count_file();
  test::OutputCapture err(2);
  run_file(3, 'c');
  // files_done is 2 (one counted, one begun); no files were collected.
  EXPECT_EQ(err.text(), "  2/0 DIR/FILE.TXT\n\rVerb    ...\rVerb    ccc OK\n");
}

TEST_F(ProgressLine, GivenNameShowsOnlyUnderLongNamesTwo) {
  for (uint8_t long_names : {0, 1, 2}) {
    g_settings.long_names = long_names;
    begin_file_line(entry_, "Verb", "OUT/DIR/FILE.TXT");
    const char* expected = long_names == 2 ? "OUT/DIR/FILE.TXT" : long_names == 1 ? "DIR/FILE.TXT" : "FILE.TXT";
    // Setting 0 shows the bare name, 1 the stored path and 2 the name given by the caller. Any
    // nonzero setting also selects the long width.
    EXPECT_STREQ(g_progress.display_name, expected);
    EXPECT_EQ(g_progress.width, long_names != 0 ? kLongWidth : kNormalWidth);
  }
}

TEST_F(ProgressLine, ReportShowsTheLineTwiceAndTheMessage) {
  g_job.original_size = 999999;  // reset by the report: no dots
  test::OutputCapture err(2);
  report_file(entry_, "unknown method", nullptr);
  // The line appears twice with nothing between, as it does for a file of 0 blocks.
  EXPECT_EQ(err.text(), "\rSkipped FILE.TXT      \rSkipped FILE.TXT       unknown method\n");
  EXPECT_EQ(g_progress.files_done, 1u);
}

TEST_F(ProgressLine, LogLinesGoToStandardOutput) {
  g_settings.output_redirected = true;
  // The two captures hold different handles, so each text shows only what went to its own stream.
  test::OutputCapture out(1);
  test::OutputCapture err(2);
  g_job.original_size = 0;
  begin_file_line(entry_, "Test", nullptr);
  start_progress(false, true);
  list_file(entry_, "Delete");
  // The log gets one name per file, the first from the progress line and the second from
  // list_file. The error stream shows the same files with their verbs and no line end.
  EXPECT_EQ(out.text(), "FILE.TXT\nFILE.TXT\n");
  EXPECT_EQ(err.text(), "\rTest    FILE.TXT      \rTest    FILE.TXT      Delete  FILE.TXT");
}

TEST_F(ProgressLine, NewSuffixReplacesOrAppends) {
  begin_file_line(entry_, "Verb", nullptr);
  show_new_suffix(".003");
  EXPECT_STREQ(g_progress.display_name, "FILE.003");
  g_settings.long_names = 1;
  // The line has to begin again because show_new_suffix changed display_name itself. In the long
  // layout the suffix is appended to the path and the old extension stays.
  begin_file_line(entry_, "Verb", nullptr);
  show_new_suffix(".003");
  EXPECT_STREQ(g_progress.display_name, "DIR/FILE.TXT -> .003");
}

TEST_F(ProgressLine, OverlongDisplaySourceKeepsItsEnd) {
  g_settings.long_names = 2;
  std::string given(60, 'D');
  // The source is 60 + 1 + 2 + 40 + 4 = 107 bytes, more than the 87 allowed.
  given += "/\x95\x41" + std::string(40, 'N') + ".TXT";
  begin_file_line(entry_, "Verb", given.c_str());
  const std::string shown = g_progress.display_name;
  EXPECT_LE(shown.size(), 87u);
  EXPECT_EQ(shown.substr(0, 3), "...");
  EXPECT_EQ(shown.substr(shown.size() - 10), "NNNNNN.TXT");
  // What follows the three dots must be the unchanged tail of the source. A full 87 bytes would
  // keep the last 84, starting at byte 23, inside the run of D.
  EXPECT_EQ(given.substr(given.size() - (shown.size() - 3)), shown.substr(3));
}

}  // namespace
}  // namespace qz

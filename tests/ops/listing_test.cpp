// The listing lines, column by column, on the captured standard output.
#include "ops/listing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "format/entry_header.h"
#include "output_capture.h"
#include "shared/messages.h"
#include "shared/settings.h"
#include "support/qz_test.h"

namespace qz {
namespace {

constexpr int32_t kTime = 803219444;  // 1995-06-15 12:30:44 UTC
// The columns shared by most expected lines, 45 characters wide: two sizes of 10 each, a ratio of
// 7, a blank, and the date and time in 17. The ratio is packed to original size, here 500 of 1000.
const std::string kFigures = "      1000       500  50.0% 95-06-15 12:30:44";

class Listing : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_utc();
    g_settings = Settings{};
    entry("DIR/FILE.TXT", 4);
  }
  // g_entry points into path_, so it is emptied before the fixture and its string go away.
  void TearDown() override {
    g_settings = Settings{};
    g_entry = EntryHeader{};
  }

  // Fills g_entry as a header just read would. The path is copied to the member path_ because the
  // entry holds only pointers; a further call replaces the string and sets both pointers anew.
  // name_at is the offset of the name within the path, 4 for "DIR/FILE.TXT".
  void entry(const std::string& path, size_t name_at, uint32_t original = 1000, uint32_t packed = 500) {
    path_ = path;
    EntryHeader& e = g_entry;
    e = EntryHeader{};
    e.path = path_.data();
    e.name = e.path + name_at;
    e.original_size = original;
    e.packed_size = packed;
    e.time = kTime;
    e.attribute = 0x21;
    // Six bytes: the five characters of the method and the terminating zero.
    std::memcpy(e.method, "-qz5-", 6);
    e.crc = 0xABCD;
    e.level = 1;
  }

  // The capture lasts for this call only, so the result is one entry's output without a heading or
  // totals.
  std::string list_one() {
    test::OutputCapture out(1);
    list_entry(g_entry);
    return out.text();
  }

  std::string path_;
};

// The name field takes 14 columns, a two-character mark and 12 for the name. The "+" stands for an
// entry with a directory; B.DAT further down, which has none, gets blanks.
TEST_F(Listing, EntryLineColumns) {
  const std::string line = list_one();
  ASSERT_EQ(line.size(), 76u);
  EXPECT_EQ(line, "+ FILE.TXT    " + kFigures + " a--o -qz5- ABCD\n");
  EXPECT_EQ(line.substr(14, 10), "      1000");
  EXPECT_EQ(line.substr(35, 6), " 50.0%");
  EXPECT_EQ(line.substr(60, 4), "a--o");
  EXPECT_EQ(line.substr(65, 5), "-qz5-");
  EXPECT_EQ(line.substr(71, 4), "ABCD");
}

TEST_F(Listing, WithPathsThePathStandsAbove) {
  g_settings.with_paths = 1;
  EXPECT_EQ(list_one(), "DIR/FILE.TXT\n              " + kFigures + " a--o -qz5- ABCD\n");
}

TEST_F(Listing, LongNameTakesALineOfItsOwnAndTheColumnsStay) {
  entry("A_VERY_LONG_NAME.TEXT", 0);
  EXPECT_EQ(list_one(), "A_VERY_LONG_NAME.TEXT\n              " + kFigures + " a--o -qz5- ABCD\n");
  entry("TWELVE_CHARS", 0);  // exactly fits columns 2 to 13
  EXPECT_EQ(list_one(), "  TWELVE_CHARS" + kFigures + " a--o -qz5- ABCD\n");
}

TEST_F(Listing, AttributesCrcAndRatios) {
  struct Case {
    uint16_t attribute;
    const char* letters;
  };
  // The letters stand for bits 0x20, 0x04 and 0x02, and the last is "o" with 0x01 set and "w"
  // without. 0x10 and 0x08 have no letter, so 0x30 reads "a--w".
  const Case cases[] = {{0x21, "a--o"}, {0x00, "---w"}, {0x10, "---w"}, {0x08, "---w"},
                        {0x27, "asho"}, {0x02, "--hw"}, {0x30, "a--w"}};
  for (const Case& c : cases) {
    g_entry.attribute = c.attribute;
    EXPECT_EQ(list_one().substr(60, 4), c.letters) << c.attribute;
  }
  // A level of -1 means there is no CRC to show, and asterisks keep the column's width.
  g_entry.level = -1;
  EXPECT_EQ(list_one().substr(71, 4), "****");

  // An original size of zero must not be divided by; the ratio is given as 0.0%.
  entry("EMPTY", 0, 0, 0);
  EXPECT_EQ(list_one().substr(34, 7), "   0.0%");
  entry("STORED", 0, 1234, 1234);
  EXPECT_EQ(list_one().substr(34, 7), " 100.0%");
  // Data far larger than its file stays within the ratio's columns.
  entry("GROWN", 0, 10, 5000);
  // 5000 of 10 would be 50000.0%, so the figure is held at 999.9% and the line keeps its 76
  // characters.
  const std::string grown = list_one();
  EXPECT_EQ(grown.size(), 76u);
  EXPECT_EQ(grown.substr(34, 7), " 999.9%");
}

// The sums are 1000 + 3000 and 500 + 1000, and 1500 of 4000 is 37.5%. The fixture does not reset
// g_list_totals, so these figures also need the count to start from zero here. The last line's
// time is the one given to end_listing, an hour after the entries'.
TEST_F(Listing, HeadingEntriesAndTotals) {
  test::OutputCapture out(1);
  begin_listing();
  list_entry(g_entry);
  entry("B.DAT", 0, 3000, 1000);
  list_entry(g_entry);
  end_listing(kTime + 3600);
  const std::string expected = std::string(msg::list_heading_1) + msg::list_heading_2 + "+ FILE.TXT    " +
                               kFigures + " a--o -qz5- ABCD\n" + "  B.DAT       " +
                               "      3000      1000  33.3% 95-06-15 12:30:44 a--o -qz5- ABCD\n" + msg::list_rule +
                               "     2 files        4000      1500  37.5% 95-06-15 13:30:44\n";
  EXPECT_EQ(out.text(), expected);
  // 76 is the length of an entry line with its newline, and 60 that of the totals line: 14
  // columns, 45 of figures and the newline.
  EXPECT_EQ(std::strlen(msg::list_heading_2), 76u);
  EXPECT_EQ(std::strlen(msg::list_rule), 60u);
}

TEST_F(Listing, NothingListedGivesTheMessage) {
  test::OutputCapture out(1);
  begin_listing();
  end_listing(kTime);
  EXPECT_EQ(out.text(), std::string(msg::list_heading_1) + msg::list_heading_2 + msg::list_no_entries);
}

// Heading, figures and totals all drop out, and with_paths only chooses between name and path.
// Entries are not counted, yet end_listing must not print the message for an empty listing.
TEST_F(Listing, NoIndicatorGivesBareNames) {
  g_settings.no_indicator = 1;
  test::OutputCapture out(1);
  begin_listing();
  list_entry(g_entry);
  g_settings.with_paths = 1;
  list_entry(g_entry);
  end_listing(kTime);
  EXPECT_EQ(out.text(), "FILE.TXT\nDIR/FILE.TXT\n");
  EXPECT_EQ(g_list_totals.count, 0u);
}

// The totals are set by hand, without begin_listing, to reach sizes no single 32-bit entry could
// give.
TEST_F(Listing, LargeCountsAndTotals) {
  g_list_totals.count = 1000;
  g_list_totals.total_original = 6000000000ull;  // beyond 32 bits
  g_list_totals.total_packed = 3000000000ull;
  test::OutputCapture out(1);
  end_listing(kTime);
  const std::string text = out.text();
  // Skips the rule, which is the first line end_listing prints.
  const std::string totals = text.substr(text.find('\n') + 1);
  // The count runs into the word; the figures still begin at column 14.
  EXPECT_EQ(totals.substr(0, 14), "   1000 files ");
  // Both sums have ten digits and fill their fields, so no blank parts them.
  EXPECT_EQ(totals.substr(14, 20), "60000000003000000000");
  EXPECT_EQ(totals.substr(34, 7), "  50.0%");
}

}  // namespace
}  // namespace qz

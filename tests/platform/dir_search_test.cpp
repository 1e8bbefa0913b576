/*
 * Fills temporary directories and checks what DirSearch brings back. A search starts with first(),
 * which takes a path with a pattern and a mask of attributes; found() holds the current result,
 * and next() moves on until it returns false. Most tests collect the names through names_found and
 * compare complete lists, so the order, ascending by byte, is tested along with the content.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/stream.h"
#include "support/qz_test.h"

namespace qz::platform {
namespace {

using test::TempDir;

// The mask adds kinds to the plain files, which come back even when only the directory bit is
// given.
constexpr uint8_t kFiles = kAttrReadOnly;
constexpr uint8_t kAll = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory;

std::vector<std::string> names_found(const std::string& path, uint8_t mask) {
  std::vector<std::string> names;
  DirSearch search;
  // A failed first() skips the loop, so a missing directory and a pattern without matches both
  // give an empty list.
  for (bool ok = search.first(path.c_str(), mask); ok; ok = search.next()) names.push_back(search.found().name);
  return names;
}

class DirSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stamps are in local time, so the zone must be set before init_time_zone for the expected
    // hours to hold everywhere.
    setenv("TZ", "UTC0", 1);
    init_time_zone();
    dir.write("b.txt", "bb");
    dir.write("A.TXT", "a");
    dir.write("c.dat", "cccc");
    dir.write("noext", "");
    dir.write(".hidden", "h");
    dir.make_dir("Sub");
    dir.make_dir(".git");
  }
  TempDir dir;
};

TEST_F(DirSearchTest, MaskDecidesWhichKindsComeBack) {
  EXPECT_EQ(names_found(dir / "*.*", kFiles), (std::vector<std::string>{"A.TXT", "b.txt", "c.dat", "noext"}));
  EXPECT_EQ(names_found(dir / "*.*", kFiles | kAttrHidden),
            (std::vector<std::string>{".hidden", "A.TXT", "b.txt", "c.dat", "noext"}));
  // "." and ".." need only the directory bit, although they begin with a dot. ".git" needs the
  // hidden bit as well, so it first appears under kAll.
  EXPECT_EQ(names_found(dir / "*.*", kFiles | kAttrDirectory),
            (std::vector<std::string>{".", "..", "A.TXT", "Sub", "b.txt", "c.dat", "noext"}));
  EXPECT_EQ(names_found(dir / "*.*", kAll),
            (std::vector<std::string>{".", "..", ".git", ".hidden", "A.TXT", "Sub", "b.txt", "c.dat", "noext"}));
  // "*.*" also takes names without an extension, but "*" alone takes no name with one, so only
  // "noext" is left.
  EXPECT_EQ(names_found(dir / "*", kFiles), (std::vector<std::string>{"noext"}));
  EXPECT_EQ(names_found(dir / "*.TXT", kAll), (std::vector<std::string>{"A.TXT", "b.txt"}));
}

TEST_F(DirSearchTest, ResultsCarryAttributeSizeAndStamp) {
  dir.set_mtime("c.dat", 315532800 + 86400 + 3661);  // 1980-01-02 01:01:01
  ASSERT_EQ(chmod((dir / "c.dat").c_str(), 0444), 0);
  DirSearch search;
  ASSERT_TRUE(search.first((dir / "C.DAT").c_str(), kFiles));
  const FindData& f = search.found();
  EXPECT_EQ(f.name, "c.dat");
  // Removing the write permission is what sets the read-only bit; an ordinary file carries the
  // archive bit.
  EXPECT_EQ(f.attribute, kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(f.size, 4u);
  // The year counts from 1980 in the bits from 9 up, the month starts at bit 5 and the day is
  // lowest: 0 + 32 + 2 = 34.
  EXPECT_EQ(f.dos_date, (0 << 9) | (1 << 5) | 2);
  // Hour 1 gives 2048 and minute 1 gives 32. The single second is halved and rounds down to 0.
  EXPECT_EQ(f.dos_time, (1 << 11) | (1 << 5) | 0);  // seconds in 2-second units
  EXPECT_FALSE(search.next());

  ASSERT_TRUE(search.first((dir / "sub").c_str(), kAttrDirectory));
  EXPECT_EQ(search.found().name, "Sub");
  EXPECT_EQ(search.found().attribute, kAttrDirectory);
  EXPECT_FALSE(search.first((dir / "sub").c_str(), kFiles));  // not a file
}

TEST_F(DirSearchTest, OneNameIsFoundWithoutRegardToCaseExactFirst) {
  // Needs a file system that keeps "b.txt" and "B.TXT" apart. An exact match wins; "b.TXT" matches
  // neither exactly, so 'B' (0x42) comes before 'b' (0x62).
  dir.write("B.TXT", "upper");
  EXPECT_EQ(names_found(dir / "b.txt", kFiles), (std::vector<std::string>{"b.txt"}));
  EXPECT_EQ(names_found(dir / "B.TXT", kFiles), (std::vector<std::string>{"B.TXT"}));
  EXPECT_EQ(names_found(dir / "b.TXT", kFiles), (std::vector<std::string>{"B.TXT"}));  // first in byte order
  EXPECT_TRUE(names_found(dir / "missing.txt", kAll).empty());
  EXPECT_TRUE(names_found(dir / "nodir/*.*", kAll).empty());
  EXPECT_TRUE(names_found(dir / "", kAll).empty());
}

// A search that found nothing remembers it only for the create that
// follows: whatever makes the name afterwards (this process or another), the
// next search sees it.
TEST_F(DirSearchTest, ANameFoundMissingIsFoundOnceSomethingMakesIt) {
  struct Case {
    const char* searched;
    const char* on_disk;
    void (*make)(const TempDir& dir, const char* name);
  };
  const Case cases[] = {
      {"new1.txt", "new1.txt",
       [](const TempDir& d, const char* n) { close_stream(create_stream((d / n).c_str(), kAttrArchive)); }},
      {"new2.txt", "NEW2.TXT",  // created under another spelling
       [](const TempDir& d, const char* n) { close_stream(create_stream((d / n).c_str(), kAttrArchive)); }},
      {"new3", "New3", [](const TempDir& d, const char* n) { make_directory((d / n).c_str()); }},
      {"new4.txt", "new4.txt",
       [](const TempDir& d, const char* n) { rename_file((d / "c.dat").c_str(), (d / n).c_str()); }},
      {"new5.txt", "new5.txt", [](const TempDir& d, const char* n) { d.write(n, "from outside"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.searched);
    // This search has to miss before the name is made, since the test is about a remembered miss
    // going stale. The expected name is the spelling on disk, not the one searched for.
    EXPECT_TRUE(names_found(dir / c.searched, kAll).empty());
    c.make(dir, c.on_disk);
    EXPECT_EQ(names_found(dir / c.searched, kAll), (std::vector<std::string>{c.on_disk}));
  }
}

TEST_F(DirSearchTest, DirectoryPartIsResolvedWithoutRegardToCase) {
  dir.write("Sub/Inner.C", "x");
  EXPECT_EQ(names_found(dir / "SUB/*.c", kFiles), (std::vector<std::string>{"Inner.C"}));
}

TEST_F(DirSearchTest, LinksCountAsTargetsButNeverAsDirectories) {
  ASSERT_EQ(symlink("b.txt", (dir / "filelink").c_str()), 0);
  ASSERT_EQ(symlink("Sub", (dir / "dirlink").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0666), 0);
  DirSearch search;
  // "dirlink", "dangling" and "pipe" have no extension and would match "*", so it is their kind
  // that keeps them out, even with the full mask.
  std::vector<std::string> found = names_found(dir / "*", kAll);
  // A name that begins with a dot is no 8.3 name: '*' spans its dot.
  EXPECT_EQ(found, (std::vector<std::string>{".", "..", ".git", ".hidden", "Sub", "filelink", "noext"}));
  ASSERT_TRUE(search.first((dir / "filelink").c_str(), kFiles));
  // The link text "b.txt" is 5 bytes long and the file 2, so the size tells which of them was
  // measured.
  EXPECT_EQ(search.found().size, 2u);  // the target's size
  EXPECT_EQ(search.found().attribute, kAttrArchive);
}

TEST_F(DirSearchTest, SearchesNest) {
  dir.write("Sub/one", "1");
  dir.write("Sub/two", "2");
  DirSearch outer;
  std::vector<std::string> seen;
  for (bool ok = outer.first((dir / "*").c_str(), kAttrDirectory); ok; ok = outer.next()) {
    seen.push_back(outer.found().name);
    // The inner search runs to its end while the outer one stands at "Sub". If they shared a
    // position, the outer loop could not go on to "noext".
    if (outer.found().name == "Sub") {
      DirSearch inner;
      for (bool in = inner.first((dir / "Sub/*").c_str(), kFiles); in; in = inner.next()) {
        seen.push_back("Sub/" + inner.found().name);
      }
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{".", "..", "Sub", "Sub/one", "Sub/two", "noext"}));
}

TEST(DirSearchOrder, ComesInAscendingByteOrder) {
  TempDir dir;
  // The names cover digits, both cases, an underscore and bytes above 0x7F. std::string compares
  // bytes as unsigned, so the last name sorts after "zeta"; a signed comparison would put it
  // first.
  const char* names[] = {"zeta", "Alpha", "beta", "_under", "0num", "\xC3\xA9t\xC3\xA9"};
  for (const char* n : names) dir.write(n, "");
  std::vector<std::string> found = names_found(dir / "*.*", kFiles);
  std::vector<std::string> sorted(std::begin(names), std::end(names));
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(found, sorted);
}

}  // namespace
}  // namespace qz::platform

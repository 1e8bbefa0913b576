// Where extracted files go: the rules that keep every destination below
// the base directory, the directories made on the way, existing files and
// numbered names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "format/entry_header.h"
#include "ops/extract.h"
#include "ops/free_space.h"
#include "output_capture.h"
#include "platform/files.h"
#include "shared/settings.h"
#include "support/fatal_catcher.h"
#include "support/qz_test.h"

namespace qz {
namespace {

// The three steps of the clean-up in their order: the DOS form comes
// first, so a long component is cut before ".." and drive prefixes go, and
// the entry itself keeps the DOS form with its name inside it.
TEST(OutputNameBelowBase, DosFormThenThePartThenBelowTheBase) {
  struct Case {
    const char* stored;
    bool with_paths;
    const char* below;
    const char* entry_path;
  };
  const Case cases[] = {
      {"LONGDIRNAME/longfilename.text", true, "LONGDIRN/longfile.tex", "LONGDIRN/longfile.tex"},
      {"LONGDIRNAME/longfilename.text", false, "longfile.tex", "LONGDIRN/longfile.tex"},
      {"../a b/c+d.txt", true, "a_b/c_d.txt", "../a_b/c_d.txt"},
      {"/D:x/abcdefghij", true, "x/abcdefgh", "/D:x/abcdefgh"},
      {"dir/..", true, "", "dir/.."},
      {"dir/..", false, "", "dir/.."},
  };
  for (const Case& c : cases) {
    std::string path = c.stored;
    EntryHeader entry;
    entry.path = path.data();
    entry.name = entry.path;
    EXPECT_EQ(output_name_below_base(entry, c.with_paths), c.below) << c.stored;
    EXPECT_STREQ(entry.path, c.entry_path) << c.stored;
    EXPECT_EQ(entry.name, std::strrchr(entry.path, '/') + 1) << c.stored;
  }
}

TEST(DestinationBelowBase, HostilePathsStayBelow) {
  struct Case {
    const char* stored;
    const char* below;
  };
  const Case cases[] = {
      {"a/b.txt", "a/b.txt"},
      {"/a/b.txt", "a/b.txt"},
      {"///a//b.txt", "a/b.txt"},
      {"a/../../b.txt", "a/b.txt"},
      {"../../etc/x", "etc/x"},
      {"..//..//etc", "etc"},  // removing ".." must not leave a leading '/'
      {"D:x/y", "x/y"},
      {"D:/x/y", "x/y"},
      {"/D:x", "x"},
      {"../C:D:x", "x"},
      {"./a/./b", "a/b"},
      {"a?b*.c", "a_b_.c"},
      {".hidden/f", ".hidden/f"},
      {"...", "..."},
      // A '/' second byte of a double-byte character still splits for the
      // operating system, so "\x81/.." cannot smuggle a ".." through.
      {"\x81/../x", "\x81/x"},
      // Nothing left to name a file.
      {"", ""},
      {"/", ""},
      {"..", ""},
      {"a/..", ""},
      {"a/.", ""},
      {"dir/", ""},
      {"D:", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(destination_below_base(c.stored), c.below) << c.stored;
  }
}

class OutputPath : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_utc();
    g_settings = Settings{};
    g_settings.command = 'E';
    g_settings.no_query = 1;
    g_entry = EntryHeader{};
    g_entry.path = entry_path_;
    g_entry.name = entry_path_;
    g_entry.time = 1000000000;
    g_entry.attribute = 0x20;
  }
  void TearDown() override {
    g_settings = Settings{};
    g_entry = EntryHeader{};
  }

  std::string at(const std::string& relative) const { return dir_ / relative; }

  test::TempDir dir_;
  char entry_path_[16] = "FILE.TXT";
};

TEST_F(OutputPath, MissingDirectoriesAreMadeButDotComponentsAreNot) {
  std::string path = at("OUT/A/B/FILE.TXT");
  EXPECT_EQ(prepare_output_path(g_entry, path), OutputDecision::write);
  EXPECT_EQ(dir_.list("OUT/A"), std::vector<std::string>{"B"});
  EXPECT_FALSE(dir_.exists("OUT/A/B/FILE.TXT"));

  // A directory component beginning with '.' is neither looked up nor made.
  std::string dotted = at("OUT/.D/FILE.TXT");
  EXPECT_EQ(prepare_output_path(g_entry, dotted), OutputDecision::write);
  EXPECT_FALSE(dir_.exists("OUT/.D"));
}

TEST_F(OutputPath, AFileWhereADirectoryIsNeededIsFatal) {
  dir_.write("OUT/A", "file");
  std::string path = at("OUT/A/FILE.TXT");
  auto fatal = test::catch_fatal([&] { prepare_output_path(g_entry, path); });
  ASSERT_TRUE(fatal.has_value());
  EXPECT_EQ(fatal->role, Fatal::cannot_make_directory);
  EXPECT_EQ(fatal->name, at("OUT/A"));
}

TEST_F(OutputPath, ExistingFileDecisions) {
  struct Case {
    const char* what;
    time_t disk_time;
    uint8_t no_query;
    uint8_t skip_time_check;
    OutputDecision decision;
    bool reported;
  };
  const Case cases[] = {
      {"older file", 999999000, 1, 0, OutputDecision::write, false},
      {"same time counts as newer", 1000000000, 1, 0, OutputDecision::skip, true},
      {"newer file", 1000009000, 1, 0, OutputDecision::skip, true},
      {"newer file, times ignored", 1000009000, 1, 1, OutputDecision::write, false},
      {"numbered names whatever the times", 1000009000, 2, 0, OutputDecision::rename, false},
  };
  for (const Case& c : cases) {
    dir_.write("F.TXT", "old");
    dir_.set_mtime("F.TXT", c.disk_time);
    g_settings.no_query = c.no_query;
    g_settings.skip_time_check = c.skip_time_check;
    std::string path = at("F.TXT");
    test::OutputCapture err(2);
    EXPECT_EQ(prepare_output_path(g_entry, path), c.decision) << c.what;
    EXPECT_EQ(err.text().find("same or newer") != std::string::npos, c.reported) << c.what;
  }
  g_settings.no_query = 1;
  g_settings.quiet_skip = 1;
  test::OutputCapture err(2);
  std::string path = at("F.TXT");
  EXPECT_EQ(prepare_output_path(g_entry, path), OutputDecision::skip);
  EXPECT_EQ(err.text(), "");
}

TEST_F(OutputPath, ReadOnlyAndDirectoriesInTheWay) {
  dir_.write("RO.TXT", "old");
  dir_.set_mtime("RO.TXT", 1000);
  chmod(at("RO.TXT").c_str(), 0444);
  std::string path = at("RO.TXT");
  {
    test::OutputCapture err(2);
    EXPECT_EQ(prepare_output_path(g_entry, path), OutputDecision::skip);
    EXPECT_NE(err.text().find("read-only"), std::string::npos);
  }
  // The entry has the same attribute byte (read-only, archive): overwritten,
  // after the attributes are cleared to archive only.
  g_entry.attribute = 0x21;
  EXPECT_EQ(prepare_output_path(g_entry, path), OutputDecision::write);
  EXPECT_EQ(platform::get_attributes(path.c_str()) & platform::kAttrReadOnly, 0);

  dir_.make_dir("SUBDIR");
  dir_.set_mtime("SUBDIR", 1000);
  std::string in_the_way = at("SUBDIR");
  test::OutputCapture err(2);
  EXPECT_EQ(prepare_output_path(g_entry, in_the_way), OutputDecision::skip);
  EXPECT_NE(err.text().find("directory"), std::string::npos);
}

TEST_F(OutputPath, FreeNumberedNames) {
  dir_.write("OUT/FILE.TXT", "x");
  dir_.write("OUT/FILE.000", "x");
  std::string path = at("OUT/FILE.TXT");
  ASSERT_TRUE(find_free_name(path));
  EXPECT_EQ(path, at("OUT/FILE.001"));

  dir_.write("A.B/NOEXT", "x");
  std::string no_extension = at("A.B/NOEXT");  // the dot of a directory is no extension
  ASSERT_TRUE(find_free_name(no_extension));
  EXPECT_EQ(no_extension, at("A.B/NOEXT.000"));

  for (int n = 0; n < 1000; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "FULL/F.%03d", n);
    dir_.write(name, "");
  }
  std::string full = at("FULL/F.TXT");
  EXPECT_FALSE(find_free_name(full));
}

TEST_F(OutputPath, FreeSpaceCountsTheFileBeingReplacedAndSaturates) {
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(dir_.path().c_str(), &vfs), 0);
  const uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  dir_.write("BIG", std::string(3 * unit + 1, 'x'));
  const uint32_t without = free_space_for(at("NONE").c_str());
  const uint32_t with = free_space_for(at("BIG").c_str());
  if (static_cast<uint64_t>(vfs.f_bavail) * unit + 4 * unit >= 0xFFFFFFFFu) {
    EXPECT_EQ(with, 0xFFFFFFFFu);  // 4 GiB or more free: never a wrapped small number
  } else {
    // Four whole clusters (give or take what others wrote meanwhile).
    EXPECT_NEAR(static_cast<double>(with) - without, 4.0 * unit, 64.0 * unit);
  }
}

}  // namespace
}  // namespace qz

/*
 * Checks name lookup without regard to case and the file operations built on it: rename, replace,
 * link, remove, attributes, free space and full paths. Each test works in its own temporary
 * directory, where the file system must tell upper from lower case. Files made with dir.write
 * bypass the platform layer, while create_file and the platform calls go through it, and the cache
 * test depends on that difference. Results are checked both through the platform calls and
 * directly, with dir.read, dir.exists or stat.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/stream.h"
#include "support/qz_test.h"

namespace qz::platform {
namespace {

using test::TempDir;

// Creates the file through the platform's own stream, so the change is one made by this process as
// far as the lookup cache is concerned. A failed ASSERT leaves only this helper, not the test that
// called it.
void create_file(const std::string& path, const char* text) {
  Stream* s = create_stream(path.c_str(), 0x20);
  ASSERT_NE(s, nullptr) << path;
  s->print("%s", text);
  ASSERT_EQ(close_stream(s), 0);
}

TEST(ResolvePath, FindsNamesWithoutRegardToCaseExactMatchFirst) {
  TempDir dir;
  dir.write("Docs/ReadMe.txt", "1");
  dir.write("Docs/readme.TXT", "2");
  dir.write("Docs/Sub/deep.txt", "3");
  const std::string root = dir.path();
  struct Case {
    const char* given;
    const char* expect;
  };
  // Both names in Docs match README.TXT when case is ignored. 'R' (0x52) sorts before 'r' (0x72),
  // so ReadMe.txt is chosen unless the given spelling exists exactly. The root is put in front of
  // both columns, so only the part below it varies.
  const Case cases[] = {
      {"/DOCS/README.TXT", "/Docs/ReadMe.txt"},  // first in byte order
      {"/docs/readme.TXT", "/Docs/readme.TXT"},  // the exact spelling wins
      {"/Docs/ReadMe.txt", "/Docs/ReadMe.txt"},
      {"/docs/NEW.TXT", "/Docs/NEW.TXT"},        // absent: kept as given
      {"/nodir/ReadMe.txt", "/nodir/ReadMe.txt"},
      {"/docs/", "/Docs/"},
      {"/docs/./README.TXT", "/Docs/./ReadMe.txt"},
      // A directory missing under its given spelling is still found, at any
      // depth, and a name below it is looked up in the directory found.
      {"/DOCS/SUB/DEEP.TXT", "/Docs/Sub/deep.txt"},
      {"/Docs/SUB/DEEP.TXT", "/Docs/Sub/deep.txt"},
      {"/docs/sub/NEW.TXT", "/Docs/Sub/NEW.TXT"},
      {"/DOCS/NODIR/X.TXT", "/Docs/NODIR/X.TXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_path((root + c.given).c_str()), root + c.expect) << c.given;
}

TEST(ResolvePath, OpenRemoveAndAttributesGoThroughIt) {
  TempDir dir;
  dir.write("Data.BIN", "content");
  Stream* s = open_stream((dir / "data.bin").c_str(), "rb");
  ASSERT_NE(s, nullptr);
  close_stream(s);
  EXPECT_EQ(get_attributes((dir / "DATA.BIN").c_str()), kAttrArchive);
  EXPECT_TRUE(remove_file((dir / "DATA.bin").c_str()));
  EXPECT_FALSE(dir.exists("Data.BIN"));
  // Absence is -1 and not 0, since 0 could be read as a file with no attributes set.
  EXPECT_EQ(get_attributes((dir / "data.bin").c_str()), -1);
}

// The order of steps matters: the first lookup loads the listing, and each later step changes the
// directory and asks again, so an outdated listing would give a wrong spelling.
TEST(ResolvePath, CacheFollowsThisProcessChangesAndOthers) {
  TempDir dir;
  dir.write("Old.txt", "o");
  EXPECT_EQ(resolve_path((dir / "OLD.TXT").c_str()), dir / "Old.txt");  // the listing is read
  create_file(dir / "Fresh.txt", "f");
  EXPECT_EQ(resolve_path((dir / "FRESH.TXT").c_str()), dir / "Fresh.txt");
  ASSERT_TRUE(rename_file((dir / "old.txt").c_str(), (dir / "Moved.txt").c_str()));
  // The old name is gone, so it comes back as given instead of as Old.txt.
  EXPECT_EQ(resolve_path((dir / "OLD.TXT").c_str()), dir / "OLD.TXT");
  EXPECT_EQ(resolve_path((dir / "MOVED.TXT").c_str()), dir / "Moved.txt");
  ASSERT_TRUE(remove_file((dir / "moved.txt").c_str()));
  EXPECT_EQ(resolve_path((dir / "MOVED.TXT").c_str()), dir / "MOVED.TXT");
  ASSERT_TRUE(make_directory((dir / "NewDir").c_str()));
  EXPECT_EQ(resolve_path((dir / "newdir/x").c_str()), dir / "NewDir/x");
  // A name made behind our back is seen too (the directory changed).
  dir.write("Outside.txt", "x");
  EXPECT_EQ(resolve_path((dir / "OUTSIDE.TXT").c_str()), dir / "Outside.txt");
}

TEST(ResolvePath, ManyNewFilesInOneDirectoryStayFast) {
  // Each creation looks the name up without regard to case; the listing
  // must be read once, not once per file.  Generous bound: a rescan per
  // file would take minutes here.
  TempDir dir;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5000; ++i) {
    std::string name = dir / std::string("F").append(std::to_string(i)).append(".TXT");
    Stream* s = create_stream(name.c_str(), 0);
    ASSERT_NE(s, nullptr);
    close_stream(s);
  }
  // Asked in the other case, so the answer must come from a listing that includes the last file
  // created.
  EXPECT_EQ(resolve_path((dir / "f4999.txt").c_str()), dir / "F4999.TXT");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 20.0);
}

TEST(FileOps, RenameNeverReplacesButReplaceDoes) {
  TempDir dir;
  dir.write("a", "A");
  dir.write("b", "B");
  EXPECT_FALSE(rename_file((dir / "a").c_str(), (dir / "b").c_str()));
  // No file is spelt "B", so a check of the exact name alone would let this rename through and
  // leave two names that differ only in case.
  EXPECT_FALSE(rename_file((dir / "a").c_str(), (dir / "B").c_str()));  // same name to DOS
  EXPECT_EQ(dir.read("a"), "A");
  EXPECT_EQ(dir.read("b"), "B");
  EXPECT_TRUE(replace_file((dir / "a").c_str(), (dir / "b").c_str()));
  EXPECT_FALSE(dir.exists("a"));
  EXPECT_EQ(dir.read("b"), "A");
  EXPECT_TRUE(rename_file((dir / "b").c_str(), (dir / "c").c_str()));
  EXPECT_EQ(dir.read("c"), "A");
  EXPECT_FALSE(rename_file((dir / "missing").c_str(), (dir / "d").c_str()));
}

TEST(FileOps, LinkSameFileAndRemove) {
  TempDir dir;
  dir.write("one", "1");
  EXPECT_TRUE(link_file((dir / "ONE").c_str(), (dir / "two").c_str()));
  EXPECT_TRUE(same_file((dir / "one").c_str(), (dir / "TWO").c_str()));
  dir.write("three", "1");
  // Both files hold the single byte "1", so equal content is not enough: the names must lead to
  // one file.
  EXPECT_FALSE(same_file((dir / "one").c_str(), (dir / "three").c_str()));
  EXPECT_FALSE(same_file((dir / "one").c_str(), (dir / "none").c_str()));
  EXPECT_FALSE(link_file((dir / "one").c_str(), (dir / "three").c_str()));
  EXPECT_TRUE(remove_file((dir / "two").c_str()));
  EXPECT_FALSE(remove_file((dir / "two").c_str()));
  dir.make_dir("sub");
  EXPECT_FALSE(remove_file((dir / "sub").c_str()));  // a directory is no file
  EXPECT_TRUE(sync_directory_of((dir / "one").c_str()));
}

TEST(FileOps, ReadOnlyFilesAreNotRemoved) {
  TempDir dir;
  dir.write("ro", "keep");
  ASSERT_TRUE(set_attributes((dir / "ro").c_str(), kAttrReadOnly | kAttrArchive));
  // POSIX lets a file be unlinked whatever its own mode, given write access to the directory, so
  // the refusal has to come from remove_file itself.
  EXPECT_FALSE(remove_file((dir / "ro").c_str()));
  EXPECT_EQ(dir.read("ro"), "keep");
  ASSERT_TRUE(set_attributes((dir / "ro").c_str(), kAttrArchive));
  EXPECT_TRUE(remove_file((dir / "ro").c_str()));
}

TEST(Attributes, MapFromTheFileSystem) {
  TempDir dir;
  dir.write("plain", "");
  dir.write(".dot", "");
  dir.make_dir("sub");
  EXPECT_EQ(get_attributes((dir / "plain").c_str()), kAttrArchive);
  EXPECT_EQ(get_attributes((dir / ".dot").c_str()), kAttrArchive | kAttrHidden);
  EXPECT_EQ(get_attributes((dir / "sub").c_str()), kAttrDirectory);
  // The last component starts with a dot here as well, yet "." must not count as a hidden name.
  EXPECT_EQ(get_attributes((dir / "sub/.").c_str()), kAttrDirectory);
  EXPECT_EQ(get_attributes((dir / "none").c_str()), -1);

  ASSERT_TRUE(set_attributes((dir / "plain").c_str(), kAttrReadOnly | kAttrHidden | kAttrSystem));
  struct stat st {};
  ASSERT_EQ(stat((dir / "plain").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  // Hidden follows from the name and system has no counterpart, so both requests are dropped while
  // the call still succeeds. Archive is reported although it was not asked for.
  EXPECT_EQ(get_attributes((dir / "plain").c_str()), kAttrReadOnly | kAttrArchive);  // no hidden, no system
  ASSERT_TRUE(set_attributes((dir / "plain").c_str(), kAttrArchive));
  ASSERT_EQ(stat((dir / "plain").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_FALSE(set_attributes((dir / "none").c_str(), 0));
}

TEST(Drives, FreeSpaceAndFullPath) {
  TempDir dir;
  dir.write("f", "x");
  FreeSpace space;
  ASSERT_TRUE(free_space((dir / "f").c_str(), space));
  EXPECT_GT(space.free_bytes, 0u);
  EXPECT_GT(space.cluster_size, 0u);
  FreeSpace missing;
  // A file that does not exist yet is answered for the directory it would go into; the call fails
  // only when that directory is missing too.
  EXPECT_TRUE(free_space((dir / "not-yet").c_str(), missing));  // its directory
  EXPECT_FALSE(free_space((dir / "no/such/dir/f").c_str(), missing));

  // The temporary directory may itself be reached through a symbolic link, so the expected paths
  // are built from its resolved form. realpath allocates the result, which has to be freed.
  char* real = realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  std::string canonical = real;
  free(real);
  // An existing file comes back in its stored spelling, F as f, while the absent new.txt keeps its
  // own and loses the "./".
  EXPECT_EQ(full_path((dir / "F").c_str()), canonical + "/f");
  EXPECT_EQ(full_path((dir / "./new.txt").c_str()), canonical + "/new.txt");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Even with its directory missing, a relative path must come out absolute.
  EXPECT_EQ(full_path("surely-not-here/x").front(), '/');
}

}  // namespace
}  // namespace qz::platform

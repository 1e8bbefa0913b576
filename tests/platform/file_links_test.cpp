// Which files may be written in place or changed by name, identities of
// paths and handles, and the locks that tell a live run's temporary file
// from a dead run's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/lock.h"
#include "platform/stream.h"
#include "support/qz_test.h"

namespace qz::platform {
namespace {

using test::TempDir;

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask drops
// the file type bits. A failed lstat only records a failure, and the zeroed struct then yields 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A plain file, a second name of another file, a symbolic link to a plain
// file, a directory and a FIFO: only the first is a file of its own.
TEST(FileLinks, OnlyAPlainFileWithOneLinkIsAFileOfItsOwn) {
  TempDir dir;
  dir.write("PLAIN.TXT", "p");
  dir.write("SHARED.TXT", "s");
  // A hard link raises the link count of the one file to 2, so neither name is a sole one:
  // SHARED.TXT fails the check just as SECOND.TXT does.
  ASSERT_EQ(link((dir / "SHARED.TXT").c_str(), (dir / "SECOND.TXT").c_str()), 0);
  ASSERT_EQ(symlink("PLAIN.TXT", (dir / "LINK.TXT").c_str()), 0);
  dir.make_dir("DIR");
  ASSERT_EQ(mkfifo((dir / "FIFO").c_str(), 0644), 0);
  struct Case {
    const char* name;
    bool sole;
  };
  for (const Case& c : {Case{"PLAIN.TXT", true}, Case{"SHARED.TXT", false}, Case{"SECOND.TXT", false},
                        Case{"LINK.TXT", false}, Case{"DIR", false}, Case{"FIFO", false}, Case{"NONE.TXT", false}}) {
    EXPECT_EQ(is_sole_regular_file((dir / c.name).c_str()), c.sole) << c.name;
  }
}

TEST(FileLinks, AttributesByNameReachOnlyAFileOfItsOwn) {
  TempDir dir;
  dir.write("OUTSIDE.TXT", "o");
  // Both other names lead to this file, so a change that slipped through either of them would show
  // up as a mode other than 0444 here.
  ASSERT_EQ(chmod((dir / "OUTSIDE.TXT").c_str(), 0444), 0);
  ASSERT_EQ(symlink("OUTSIDE.TXT", (dir / "LINK.TXT").c_str()), 0);
  ASSERT_EQ(link((dir / "OUTSIDE.TXT").c_str(), (dir / "HARD.TXT").c_str()), 0);
  EXPECT_FALSE(set_sole_file_attributes((dir / "LINK.TXT").c_str(), kAttrArchive));
  EXPECT_FALSE(set_sole_file_attributes((dir / "HARD.TXT").c_str(), kAttrArchive));
  EXPECT_EQ(mode_of(dir / "OUTSIDE.TXT"), 0444u);

  dir.write("OWN.TXT", "own");
  ASSERT_EQ(chmod((dir / "OWN.TXT").c_str(), 0444), 0);
  EXPECT_TRUE(set_sole_file_attributes((dir / "OWN.TXT").c_str(), kAttrArchive));
  // Leaving out kAttrReadOnly gives the write bit back to the owner alone: 0444 becomes 0644, not
  // 0666.
  EXPECT_EQ(mode_of(dir / "OWN.TXT"), 0644u);
}

TEST(FileLinks, AttributesThroughAHandleReachTheOpenFile) {
  TempDir dir;
  Stream* s = create_stream((dir / "NEW.TXT").c_str(), kAttrArchive);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(set_handle_attributes(s->handle(), kAttrReadOnly | kAttrArchive));
  EXPECT_EQ(close_stream(s), 0);
  // Looked at after the close, so the read-only state must survive close_stream too. Only the
  // write bits are compared.
  EXPECT_EQ(mode_of(dir / "NEW.TXT") & 0222, 0u);
}

TEST(FileLinks, AnIdentityIsTheSameForThePathAndTheHandleAndChangesWithTheData) {
  TempDir dir;
  dir.write("A.TXT", "first");
  OpenedFile opened;
  Stream* s = open_stream((dir / "A.TXT").c_str(), "rb", opened);
  ASSERT_NE(s, nullptr);
  FileIdentity by_path, by_handle;
  ASSERT_TRUE(path_identity((dir / "A.TXT").c_str(), by_path));
  ASSERT_TRUE(handle_identity(s->handle(), by_handle));
  EXPECT_TRUE(by_path == by_handle);
  EXPECT_TRUE(by_path == opened.identity);
  close_stream(s);
  // The text grows from 5 to 14 bytes, so the identity must differ even if both writes fall within
  // one tick of the file clock.
  dir.write("A.TXT", "first and more");
  FileIdentity later;
  ASSERT_TRUE(path_identity((dir / "A.TXT").c_str(), later));
  EXPECT_FALSE(later == by_path);
  EXPECT_FALSE(path_identity((dir / "NONE.TXT").c_str(), later));
}

TEST(FileLinks, ALeftoverGoesOnlyWhenNobodyHoldsItsLock) {
  TempDir dir;
  dir.write("HELD.$$$", "a live run's");
  dir.write("DEAD.$$$", "a dead run's");
  // The lock is taken through a descriptor of this same process, and the removal must still be
  // refused. A lock owned by the process as a whole, as fcntl record locks are, would not conflict
  // here.
  const int held = open((dir / "HELD.$$$").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(lock_file_now(held));
  EXPECT_FALSE(remove_unlocked_leftover((dir / "HELD.$$$").c_str()));
  EXPECT_TRUE(dir.exists("HELD.$$$"));
  EXPECT_TRUE(remove_unlocked_leftover((dir / "DEAD.$$$").c_str()));
  EXPECT_FALSE(dir.exists("DEAD.$$$"));
  // Closing the descriptor gives up the lock, so the very file that was refused above can now go.
  close(held);
  EXPECT_TRUE(remove_unlocked_leftover((dir / "HELD.$$$").c_str()));
  // Only a regular file is ever removed.
  ASSERT_EQ(symlink("ELSEWHERE", (dir / "LINK.$$$").c_str()), 0);
  dir.make_dir("DIR.$$$");
  EXPECT_FALSE(remove_unlocked_leftover((dir / "LINK.$$$").c_str()));
  EXPECT_FALSE(remove_unlocked_leftover((dir / "DIR.$$$").c_str()));
  // A missing name gives false as well, so true means that this call removed a file.
  EXPECT_FALSE(remove_unlocked_leftover((dir / "NONE.$$$").c_str()));
}

}  // namespace
}  // namespace qz::platform

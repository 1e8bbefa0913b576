// A full disk: an archive that grows beyond the room on its file system, and
// extraction onto a file system that fills up.  The sizes sweep across the
// room left, so that the failure falls at different moments: while coding,
// while storing instead, at the end byte and the final flush, or not at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "add_fixtures.h"
#include "fault_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

struct Payload {
  const char* what;
  bool compressible;
  size_t size;
};

std::vector<Payload> payloads_around_the_room() {
  std::vector<Payload> rows;
  for (size_t size = 150000; size <= 215000; size += 5000) rows.push_back({"noise", false, size});
  // Text that compresses, to more than the room or to just under it.
  rows.push_back({"text", true, 3000000});
  rows.push_back({"text", true, 900000});
  rows.push_back({"text", true, 600000});
  return rows;
}

TEST(DiskFull, AddingFailsCleanlyWithTheOldArchiveIntactOrSucceedsWhole) {
  TempDir dir;
  SmallDisk disk(dir, "small", "200k");
  dir.write("OLD.TXT", varied_text(1, 4000));
  ASSERT_EQ(run_in({"a", disk.path() + "/A.ECS", "OLD.TXT"}, dir.path(), dir / "make", disk).exit_code, 0);
  const std::string old_archive = read_file(disk.path() + "/A.ECS");

  int failed = 0, succeeded = 0;
  for (const Payload& p : payloads_around_the_room()) {
    SCOPED_TRACE(std::string(p.what) + " of " + std::to_string(p.size) + " bytes");
    write_file(disk.path() + "/A.ECS", old_archive);
    const std::string data = p.compressible ? varied_text(7, p.size) : noise(static_cast<uint32_t>(p.size), p.size);
    dir.write("NEW.DAT", data);
    Finished r = run_in({"a", disk.path() + "/A.ECS", "NEW.DAT"}, dir.path(), dir / "add", disk);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.term_signal, 0);
    if (r.exit_code == 0) {
      ++succeeded;
      // The whole new archive: both files come back.
      TempDir look;
      Finished e = run_in({"e", disk.path() + "/A.ECS", look.path() + "/", "+"}, dir.path(), dir / "check");
      ASSERT_EQ(e.exit_code, 0) << e.err;
      EXPECT_EQ(look.read("NEW.DAT"), data);
      EXPECT_EQ(look.read("OLD.TXT"), dir.read("OLD.TXT"));
    } else {
      ++failed;
      EXPECT_EQ(r.exit_code, 2) << r.err;
      EXPECT_NE(r.err.find("Write failure : " + disk.path() + "/QZTMP)2(.ECS\n"), std::string::npos) << r.err;
      EXPECT_EQ(read_file(disk.path() + "/A.ECS"), old_archive);
    }
    // Nothing but the archive is left on the small disk.
    EXPECT_EQ(names_in(disk.path()), std::vector<std::string>{"A.ECS"});
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(succeeded, 0);
}

// Extracting onto a disk that fills up: the file being written is removed,
// the files finished before it stay, and the run ends with a clear message.
// A file that does not fit is skipped before it is written; a sparse older
// file of the same name, which counts as room it does not free, makes the
// writes themselves run out of space.
TEST(DiskFull, ExtractingRemovesThePartialFileAndKeepsTheFinishedOnes) {
  TempDir dir;
  SmallDisk disk(dir, "small", "200k");
  const std::string first = varied_text(3, 20000);
  dir.write("FIRST.TXT", first);

  int skipped = 0, write_failed = 0, succeeded = 0;
  for (bool over_sparse : {false, true}) {
    for (size_t size = 150000; size <= 230000; size += 8000) {
      SCOPED_TRACE(std::string(over_sparse ? "over a sparse file, " : "") + "a stored file of " +
                   std::to_string(size) + " bytes");
      const std::string big = noise(static_cast<uint32_t>(size), size);
      dir.write("BIG.BIN", big);
      std::remove((dir / "A.ECS").c_str());
      ASSERT_EQ(run_in({"a", "A.ECS", "FIRST.TXT", "BIG.BIN"}, dir.path(), dir / "make").exit_code, 0);
      for (const std::string& name : names_in(disk.path())) std::remove((disk.path() + "/" + name).c_str());
      std::vector<std::string> args{"e", "A.ECS", disk.path() + "/", "+"};
      if (over_sparse) {
        const std::string old_file = disk.path() + "/BIG.BIN";
        write_file(old_file, "");
        ASSERT_EQ(truncate(old_file.c_str(), 400000), 0);
        set_mtime_at(old_file, 600000000);
        args.insert(args.begin() + 1, "-m");  // replace it without asking
      }

      Finished r = run_in(args, dir.path(), dir / "extract", disk);
      ASSERT_FALSE(r.timed_out);
      ASSERT_EQ(r.term_signal, 0);
      EXPECT_EQ(read_file(disk.path() + "/FIRST.TXT"), first);
      if (r.exit_code == 0) {
        ++succeeded;
        EXPECT_EQ(read_file(disk.path() + "/BIG.BIN"), big);
        continue;
      }
      EXPECT_EQ(names_in(disk.path()), std::vector<std::string>{"FIRST.TXT"}) << r.err;
      if (r.exit_code == 1) {
        ++skipped;
        EXPECT_NE(r.err.find("BIG.BIN        disk full\n"), std::string::npos) << r.err;
      } else {
        ++write_failed;
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("Write failure : BIG.BIN\n"), std::string::npos) << r.err;
      }
    }
  }
  EXPECT_GT(skipped, 0);
  EXPECT_GT(write_failed, 0);
  EXPECT_GT(succeeded, 0);
}

// Replacing an older file on a disk that another program fills while the
// new file is written (the room reported at the start is there, the writes
// find less): the write fails, the unfinished file goes, and the older
// file is still there byte for byte.
TEST(DiskFull, AFailedReplacementKeepsTheOlderFile) {
  TempDir dir;
  SmallDisk disk(dir, "small", "12m", 4000000);
  const std::string big = varied_text(9, 8000000);
  dir.write("BIG.TXT", big);
  ASSERT_EQ(run_in({"a", "A.ECS", "BIG.TXT"}, dir.path(), dir / "make").exit_code, 0);
  const std::string older = varied_text(5, 3000);
  const std::string old_file = disk.path() + "/BIG.TXT";
  write_file(old_file, older);
  set_mtime_at(old_file, 600000000);

  Finished r = run_in({"e", "-m", "A.ECS", disk.path() + "/", "+"}, dir.path(), dir / "extract", disk);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("Write failure : BIG.TXT\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(old_file), older);
  EXPECT_EQ(names_in(disk.path()), (std::vector<std::string>{"BIG.TXT"}));
}

}  // namespace
}  // namespace qz::test

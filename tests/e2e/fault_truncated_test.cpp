// An archive cut short at every byte offset: testing and extracting it end
// with a report or an error, never with a crash or a hang, and never leave a
// damaged file under an entry's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "add_fixtures.h"
#include "fault_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

struct Original {
  std::string name;
  std::string data;
};

TEST(TruncatedArchive, EveryCutEndsInAReportOrAnErrorAndLeavesNoDamagedFile) {
  TempDir dir;
  // Three entries in three methods: compressed, stored, and the old method.
  const std::vector<Original> files{{"ONE.TXT", varied_text(1, 1400)},
                                    {"TWO.BIN", noise(2, 120)},
                                    {"THREE.TXT", varied_text(3, 800)}};
  for (const Original& f : files) dir.write(f.name, f.data);
  ASSERT_EQ(run_in({"a", "A.ECS", "ONE.TXT", "TWO.BIN"}, dir.path(), dir / "make").exit_code, 0);
  ASSERT_EQ(run_in({"a", "-o", "A.ECS", "THREE.TXT"}, dir.path(), dir / "make").exit_code, 0);
  const std::string whole = dir.read("A.ECS");
  ASSERT_GT(whole.size(), 800u);

  const WalkedArchive walked = walk_archive(whole);
  ASSERT_TRUE(walked.well_formed);
  ASSERT_EQ(walked.entries.size(), files.size());
  std::vector<size_t> header_at;
  for (const WalkedEntry& entry : walked.entries) header_at.push_back(entry.offset);
  header_at.push_back(walked.end_offset);

  int reported = 0;
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
    dir.write("CUT.ECS", whole.substr(0, cut));
    Finished t = run_in({"t", "CUT.ECS", "+"}, dir.path(), dir / "t", 10);
    ASSERT_FALSE(t.timed_out);
    ASSERT_EQ(t.term_signal, 0);
    dir.make_dir("out");
    Finished e = run_in({"e", "CUT.ECS", "out/", "+"}, dir.path(), dir / "e", 10);
    ASSERT_FALSE(e.timed_out);
    ASSERT_EQ(e.term_signal, 0);

    // The entries that lie wholly before the cut are extracted whole; the
    // one the cut falls into is not there at all.
    size_t complete = 0;
    while (complete < files.size() && header_at[complete + 1] <= cut) ++complete;
    std::vector<std::string> extracted = dir.list("out");
    EXPECT_EQ(extracted.size(), complete);
    for (const std::string& name : extracted) {
      bool whole_file = false;
      for (const Original& f : files) whole_file = whole_file || (f.name == name && dir.read("out/" + name) == f.data);
      EXPECT_TRUE(whole_file) << name << " extracted damaged";
      std::remove((dir / ("out/" + name)).c_str());
    }
    // A header cut within its first 21 bytes reads as the end of the
    // archive (an archive without its end byte is read the same way).
    if (complete > 0 && cut - header_at[complete] < 21) {
      EXPECT_LE(t.exit_code, 1) << t.err;
      EXPECT_LE(e.exit_code, 1) << e.err;
      continue;
    }
    EXPECT_TRUE(t.exit_code == 1 || t.exit_code == 2) << "status " << t.exit_code << "\n" << t.err;
    EXPECT_TRUE(e.exit_code == 1 || e.exit_code == 2) << "status " << e.exit_code << "\n" << e.err;
    ASSERT_FALSE(t.err.empty());
    EXPECT_EQ(t.err.back(), '\n');
    reported += t.exit_code == 2 && t.err.find("Read error : CUT.ECS\n") != std::string::npos;
  }
  // Most cuts fall inside an entry's data, where the reader reports the
  // short read on the archive.
  EXPECT_GT(reported, static_cast<int>(whole.size()) / 2);
}

}  // namespace
}  // namespace qz::test

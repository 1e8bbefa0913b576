// Source files that change under the program while it adds them: cut
// short, emptied, removed while open, removed before their turn.  The
// archive must stay valid, or the run must fail cleanly with the old archive
// intact; never an entry whose data and header disagree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fault_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

struct Change {
  const char* what;
  std::function<void(const TempDir&)> act;
  bool later_file_goes;  // the change is to LATER.TXT, not yet opened
};

bool wait_for_text(const std::string& path, const std::string& text, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (slurp(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

TEST(ChangingSource, TheArchiveStaysValidOrTheRunFailsWithTheOldOneIntact) {
  const std::vector<Change> changes{
      {"cut to half", [](const TempDir& d) { ASSERT_EQ(truncate((d / "BIG.TXT").c_str(), 3000000), 0); }, false},
      {"emptied", [](const TempDir& d) { ASSERT_EQ(truncate((d / "BIG.TXT").c_str(), 0), 0); }, false},
      {"removed while open", [](const TempDir& d) { ASSERT_EQ(unlink((d / "BIG.TXT").c_str()), 0); }, false},
      {"a later file removed", [](const TempDir& d) { ASSERT_EQ(unlink((d / "LATER.TXT").c_str()), 0); }, true},
  };
  const std::string big = varied_text(11, 6000000);
  const std::string later = varied_text(12, 5000);
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    TempDir dir;
    dir.write("OLD.TXT", varied_text(13, 3000));
    ASSERT_EQ(run_in({"a", "A.ECS", "OLD.TXT"}, dir.path(), dir / "make").exit_code, 0);
    const std::string old_archive = dir.read("A.ECS");
    dir.write("BIG.TXT", big);
    dir.write("LATER.TXT", later);

    Child c = start_qz({"a", "A.ECS", "BIG.TXT", "LATER.TXT"}, dir.path(), dir / "add");
    bool seen = wait_for_text(c.err_path, "BIG.TXT", 30);
    if (seen) change.act(dir);
    Finished r = finish(c);
    ASSERT_TRUE(seen) << r.err;
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.term_signal, 0);
    std::printf("[ change ] %s: status %d\n", change.what, r.exit_code);
    EXPECT_TRUE(temporary_names_in(dir, "").empty()) << r.err;
    if (r.exit_code == 2) {
      EXPECT_EQ(dir.read("A.ECS"), old_archive) << r.err;
      const bool named = r.err.find("Read error : BIG.TXT\n") != std::string::npos ||
                         r.err.find(" : LATER.TXT\n") != std::string::npos;
      EXPECT_TRUE(named) << r.err;
      continue;
    }
    // Finished (perhaps with a report): what the archive holds is sound.
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.err;
    TempDir out;
    Finished t = run_in({"t", dir / "A.ECS", "+"}, dir.path(), dir / "test");
    EXPECT_EQ(t.exit_code, 0) << t.err;
    Finished e = run_in({"e", dir / "A.ECS", out.path() + "/", "+"}, dir.path(), dir / "extract");
    EXPECT_EQ(e.exit_code, 0) << e.err;
    EXPECT_EQ(out.read("OLD.TXT"), dir.read("OLD.TXT"));
    // An open file that is removed can still be read to its end.
    if (std::string(change.what) == "removed while open") {
      EXPECT_EQ(out.read("BIG.TXT"), big);
    }
    if (change.later_file_goes) {
      EXPECT_EQ(out.read("BIG.TXT"), big);
      EXPECT_FALSE(out.exists("LATER.TXT"));
      EXPECT_EQ(r.exit_code, 1) << "a file that vanished is reported\n" << r.err;
    }
  }
}

}  // namespace
}  // namespace qz::test

// Ctrl-C while E replaces an older file: the clean-up removes only the new,
// unfinished file and the older one stays as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "add_fixtures.h"
#include "fault_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

TEST(ExtractInterrupt, SigintWhileReplacingKeepsTheOlderFile) {
  TempDir dir;
  // Large enough that the decoding is still running when the signal comes.
  const std::string big = varied_text(7, 8000000);
  dir.write("BIG.TXT", big);
  ASSERT_EQ(run_in({"a", "A.ECS", "BIG.TXT"}, dir.path(), dir / "make").exit_code, 0);
  dir.write("OUT/BIG.TXT", "older");
  dir.set_mtime("OUT/BIG.TXT", 1000);

  RunOptions o;
  o.cwd = dir.path();
  o.signal = SIGINT;
  o.signal_when_file = dir / "OUT/QZNEW000.$$$";
  RunResult r = run_qz({"e", "-m", "A.ECS", "OUT/", "+"}, o);
  ASSERT_TRUE(r.signal_sent) << r.err;
  if (r.exit_code == 0) GTEST_SKIP() << "the extraction ended before the signal came";
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(dir.read("OUT/BIG.TXT"), "older");
  EXPECT_EQ(dir.mtime("OUT/BIG.TXT"), 1000);
  EXPECT_EQ(dir.list("OUT"), std::vector<std::string>{"BIG.TXT"});
}

}  // namespace
}  // namespace qz::test

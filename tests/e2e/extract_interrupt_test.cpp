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
  // Large enough for several writes of the new file.
  const std::string big = varied_text(7, 300000);
  dir.write("BIG.TXT", big);
  ASSERT_EQ(run_in({"a", "A.ECS", "BIG.TXT"}, dir.path(), dir / "make").exit_code, 0);
  dir.write("OUT/BIG.TXT", "older");
  dir.set_mtime("OUT/BIG.TXT", 1000);

  RunOptions o;
  o.cwd = dir.path();
  // Ctrl-C comes just before the second write of the new file.
  o.env = {{"QZ_FAULT_CUT", "write:2:sigint"}, {"QZ_FAULT_MARK", dir / "cut"}};
  preload(o, QZ_FAULT_SHIM);
  RunResult r = run_qz({"e", "-m", "A.ECS", "OUT/", "+"}, o);
  ASSERT_TRUE(dir.exists("cut")) << r.err;
  EXPECT_NE(dir.read("cut").find("QZNEW000.$$$"), std::string::npos) << dir.read("cut");
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(dir.read("OUT/BIG.TXT"), "older");
  EXPECT_EQ(dir.mtime("OUT/BIG.TXT"), 1000);
  EXPECT_EQ(dir.list("OUT"), std::vector<std::string>{"BIG.TXT"});
}

}  // namespace
}  // namespace qz::test

// The usage text leaves the real binary byte for byte as tools/usage.txt
// holds it (CR LF line ends included), on standard output only.
#include <gtest/gtest.h>

#include <string>

#include "support/qz_test.h"

namespace qz::test {
namespace {

TEST(UsageText, IsTheBuiltInBlockExactlyOnStandardOutput) {
  const std::string expected = read_file(source_dir() + "/tools/usage.txt");
  ASSERT_FALSE(expected.empty());
  TempDir dir;
  RunResult r = run_qz({"-?"}, {.cwd = dir.path()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
  EXPECT_TRUE(dir.list().empty());  // nothing written
}

}  // namespace
}  // namespace qz::test

// The test helper that turns fatal errors into exceptions.
#include "support/fatal_catcher.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qz::test {
namespace {

TEST(FatalCatcher, ReportsTheRoleAndTheName) {
  auto named = catch_fatal([] { fatal_error(Fatal::abort, "file.txt"); });
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->role, Fatal::abort);
  EXPECT_EQ(named->name, "file.txt");
  EXPECT_TRUE(named->named);

  // The name is left out here, which the named flag tells apart from an empty one.
  auto unnamed = catch_fatal([] { fatal_error(Fatal::out_of_memory); });
  ASSERT_TRUE(unnamed.has_value());
  EXPECT_EQ(unnamed->role, Fatal::out_of_memory);
  EXPECT_FALSE(unnamed->named);

  EXPECT_FALSE(catch_fatal([] {}).has_value());
}

TEST(FatalCatcher, TheDefaultHandlerIsBackAfterwards) {
  { FatalCatcher catcher; }
  // The default handler ends the process, so it runs in a child and the parent reads the exit
  // status, expected to be 2.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(2);  // the message is not wanted here
    fatal_error(Fatal::abort);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace qz::test

// A test that starts and ends with default settings and no file arguments,
// since both are program-wide.
#pragma once

#include <gtest/gtest.h>

#include "select/file_args.h"
#include "shared/settings.h"

namespace qz::test {

class FreshArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    g_settings = Settings{};
    start_file_args();
  }
  void TearDown() override {
    start_file_args();
    g_settings = Settings{};
  }
};

}  // namespace qz::test

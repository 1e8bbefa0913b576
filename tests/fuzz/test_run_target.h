// The T run behind the fuzz_test_run target, with its outcome, so that the
// replay test can also insist that the valid seeds test clean.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::fuzz {

enum class TestRunOutcome {
  clean,    // every entry tested, exit status 0
  trouble,  // the run ended normally with a non-zero exit status
  fatal,    // a fatal error ended the run
  budget_spent,  // the input claimed more output than a fuzz run allows
};

TestRunOutcome run_test_archive(const uint8_t* data, size_t size);

}  // namespace qz::fuzz

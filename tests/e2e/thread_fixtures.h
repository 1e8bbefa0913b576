// What the tests of runs with helper threads share: whether there are
// processors to spare for them, the options of a run told how many threads
// to use, and where two outputs that should be equal part.
#pragma once

#include <sched.h>

#include <string>

#include "support/qz_test.h"

namespace qz::test {

inline bool spare_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 2;
}

// A run in `cwd` with QZ_THREADS=`threads`, in UTC, given time for files of
// several megabytes.
inline RunOptions with_threads(const std::string& cwd, const char* threads) {
  RunOptions o;
  o.cwd = cwd;
  o.env = {{"QZ_THREADS", threads}, {"TZ", "UTC0"}};
  o.timeout_seconds = 120;
  return o;
}

// "" for equal texts, else where they part, with a little of each.
inline std::string first_difference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t from = at < 40 ? 0 : at - 40;
  return "at byte " + std::to_string(at) + ": ..." + a.substr(from, 80) + " | ..." + b.substr(from, 80);
}

}  // namespace qz::test

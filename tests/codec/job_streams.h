// The two streams of a coding job in a test: the input read from memory,
// the output written to a real file.  Both are closed on every way out,
// also when a fatal error thrown by the test handler ends the job.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace qz::codec::test {

class JobStreams {
 public:
  JobStreams(const std::vector<uint8_t>& input, const std::string& output_path)
      : in(platform::memory_stream(input.data(), input.size())),
        out(platform::create_stream(output_path.c_str(), 0x20)) {
    EXPECT_NE(in, nullptr);
    EXPECT_NE(out, nullptr);
  }
  ~JobStreams() {
    if (out != nullptr) platform::close_stream(out);
    if (in != nullptr) platform::close_stream(in);
  }
  JobStreams(const JobStreams&) = delete;
  JobStreams& operator=(const JobStreams&) = delete;

  // Closes the output so its file can be read; 0 when every write succeeded.
  int close_output() {
    int status = platform::close_stream(out);
    out = nullptr;
    return status;
  }

  platform::Stream* in;
  platform::Stream* out;
};

}  // namespace qz::codec::test

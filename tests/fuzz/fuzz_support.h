// What every fuzz target shares: fatal errors that end the input instead of
// the process, and the little-endian fields a target takes from its input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/services.h"

namespace qz::fuzz {

// Thrown by the fatal handler; a fatal error is an expected outcome of a
// hostile input, so the target catches it and goes on with the next one.
struct FatalEnd {
  Fatal role;
};

[[noreturn]] inline void throw_fatal_end(Fatal role, const char*) { throw FatalEnd{role}; }

// Installs the throwing handler and a silent tick (idempotent).
inline void use_throwing_fatal_handler() {
  set_fatal_handler(throw_fatal_end);
  set_tick_handler(nullptr);
}

// Consumes a target's leading parameter bytes; past the end every field
// reads as zero, so any input is a valid set of parameters.
class InputFields {
 public:
  InputFields(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t take_le32() {
    uint32_t value = 0;
    for (int k = 0; k < 4; ++k) value |= uint32_t{take_byte()} << (8 * k);
    return value;
  }
  uint8_t take_byte() {
    if (at_ >= size_) return 0;
    return data_[at_++];
  }
  const uint8_t* rest() const { return data_ + at_; }
  size_t rest_size() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace qz::fuzz

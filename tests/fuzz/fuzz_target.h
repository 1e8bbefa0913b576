// How a fuzz target is declared.  In the fuzz build each target is its own
// program and the body is libFuzzer's entry point; in the replay test
// (QZ_FUZZ_REPLAY) every target is linked into one program, so each body
// becomes a plain function named after its target.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef QZ_FUZZ_REPLAY
#define QZ_FUZZ_TARGET(target)                                 \
  namespace qz::fuzz {                                         \
  int target(const uint8_t* data, size_t size);                \
  }                                                            \
  int qz::fuzz::target(const uint8_t* data, size_t size)
#else
#define QZ_FUZZ_TARGET(target) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif

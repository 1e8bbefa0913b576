// The positional read that helper threads use on the main thread's input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::platform {

class Stream;

// Reads up to `count` bytes of the stream's file (or memory block) at byte
// `offset` from its start, without moving the stream's position and
// without touching its buffer: the number read (less only at the end), or
// -1 when it cannot be read that way (a pipe, a console) or the read fails.
// Never takes an interruption: safe on a helper thread while the main
// thread reads the same stream.
long read_at(const Stream& stream, uint64_t offset, uint8_t* buffer, size_t count);

}  // namespace qz::platform

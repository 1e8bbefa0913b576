// The positional read of helper threads.
#include "platform/read_at.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/stream.h"

namespace qz::platform {

// Copies from a memory stream's block, or loops on pread, which takes the offset as an argument
// and leaves the handle's position alone.
long read_at(const Stream& stream, uint64_t offset, uint8_t* buffer, size_t count) {
  if (const uint8_t* block = stream.memory_block()) {
    const size_t size = stream.memory_block_size();
    // Tested first so that the subtraction below cannot wrap; size 10, offset 8 and count 5 then
    // copy 2 bytes.
    if (offset >= size) return 0;
    const size_t n = std::min<size_t>(count, size - static_cast<size_t>(offset));
    std::memcpy(buffer, block + offset, n);
    return static_cast<long>(n);
  }
  // A memory output stream has no readable block, so it ends here.
  if (stream.is_memory() || stream.handle() < 0) return -1;
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(stream.handle(), buffer + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    // Bytes from earlier rounds stay in the buffer, but their number is not reported.
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}

}  // namespace qz::platform

// Direct writes with the short-write rule of consoles.
#include "platform/direct_write.h"

#include "platform/console.h"

namespace qz::platform {

bool write_direct_all(Stream& stream, const void* data, size_t size) {
  const long written = stream.write_direct(data, size);
  return written == static_cast<long>(size) || is_console_handle(stream.handle());
}

}  // namespace qz::platform

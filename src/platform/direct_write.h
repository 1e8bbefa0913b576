// Writes that pass a stream's buffer, with the one rule for a short write.
#pragma once

#include <cstddef>

#include "platform/stream.h"

namespace qz::platform {

// Writes straight to the stream's handle (whatever the stream buffers must
// have gone first).  True when every byte went, or when the handle is a
// console, which may take fewer bytes without that being a failure.
bool write_direct_all(Stream& stream, const void* data, size_t size);

}  // namespace qz::platform

// The one-byte checksum of level-0 and level-1 headers.
#include "format/header_checksum.h"

namespace qz {

uint8_t header_checksum(const uint8_t* header) {
  const unsigned end = header[0] + 2u;  // at most 257, inside any header buffer
  unsigned sum = 0;
  for (unsigned i = 2; i < end; ++i) sum += header[i];
  return static_cast<uint8_t>(sum);
}

}  // namespace qz

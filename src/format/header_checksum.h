// The 8-bit sum that protects the base header of levels 0 and 1.
#pragma once

#include <cstdint>

namespace qz {

// The sum of bytes 2 to S + 1 modulo 256, where S is byte 0 of the header;
// the size byte and the checksum byte itself are not summed.
uint8_t header_checksum(const uint8_t* header);

}  // namespace qz

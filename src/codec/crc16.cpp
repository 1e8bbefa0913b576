// The CRC-16 register and its table.
#include "codec/crc16.h"

#include <cstring>

namespace qz::codec {

void Crc16::make_table(uint16_t polynomial) {
  polynomial_ = polynomial;
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t r = static_cast<uint16_t>(i);
    for (int k = 0; k < 8; ++k) r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ polynomial) : static_cast<uint16_t>(r >> 1);
    table_[0][i] = r;
  }
  // table_[k][i] is the register after byte i followed by k zero bytes, so
  // eight bytes can be folded in at once with the same result as one by one.
  for (unsigned i = 0; i < 256; ++i) {
    for (int k = 1; k < 8; ++k) {
      uint16_t prev = table_[k - 1][i];
      table_[k][i] = static_cast<uint16_t>(table_[0][prev & 0xFF] ^ (prev >> 8));
    }
  }
}

uint16_t Crc16::update(const uint8_t* data, size_t size) {
  uint32_t crc = value_;
  while (size >= 8) {
    uint32_t lo = crc ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8);
    crc = table_[7][lo & 0xFF] ^ table_[6][(lo >> 8) & 0xFF] ^ table_[5][data[2]] ^
          table_[4][data[3]] ^ table_[3][data[4]] ^ table_[2][data[5]] ^
          table_[1][data[6]] ^ table_[0][data[7]];
    data += 8;
    size -= 8;
  }
  while (size-- > 0) crc = table_[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
  value_ = static_cast<uint16_t>(crc);
  return value_;
}

Crc16& running_crc() {
  static Crc16 the_register;
  return the_register;
}

}  // namespace qz::codec

// CRC-16/ARC: reflected, polynomial 0xA001, initial value 0, no final xor.
//
// There is one running register for the program (running_crc()); whoever
// starts a CRC resets it and no two users interleave.  The table can be
// rebuilt for any reflected polynomial (the seal test uses others).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::codec {

class Crc16 {
 public:
  Crc16() { make_table(0xA001); }
  void make_table(uint16_t polynomial);
  void reset() { value_ = 0; }
  void set(uint16_t value) { value_ = value; }
  uint16_t value() const { return value_; }
  // Runs the register over the block, stores it back once and returns it.
  uint16_t update(const uint8_t* data, size_t size);
  uint16_t polynomial() const { return polynomial_; }

 private:
  uint16_t table_[8][256];  // slicing tables: table_[0] is the plain table
  uint16_t value_ = 0;
  uint16_t polynomial_ = 0;
};

// The program's one register.
Crc16& running_crc();

}  // namespace qz::codec

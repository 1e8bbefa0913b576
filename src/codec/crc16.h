// CRC-16/ARC: reflected, polynomial 0xA001, initial value 0, no final xor.
//
// There is one running register for the program (running_crc()); whoever
// starts a CRC resets it and no two users interleave.  The tables can be
// rebuilt for any reflected polynomial (the seal test uses others).
//
// Long blocks are folded 64 bytes at a time with carry-less multiplication
// where the processor has it (checked when the tables are made), short ones
// and the last bytes go through the slicing tables; both give the register
// the byte-at-a-time definition gives.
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

  // Tests: whether update folds long blocks with carry-less multiplication,
  // and a way to run the slicing tables alone (until make_table runs again).
  bool folds() const { return folds_; }
  void use_tables_only() { folds_ = false; }

 private:
  uint16_t update_with_tables(uint32_t crc, const uint8_t* data, size_t size) const;
  uint16_t update_folding(uint32_t crc, const uint8_t* data, size_t size) const;

  uint16_t table_[8][256];  // slicing tables: table_[0] is the plain table
  // The folding constants, x^n modulo the polynomial widened to 32 bits
  // (see crc16.cpp): over 512 bits, then over 128 bits, each pair as
  // (for the high-order half, for the low-order half).
  uint64_t fold_512_[2] = {};
  uint64_t fold_128_[2] = {};
  bool folds_ = false;
  uint16_t value_ = 0;
  uint16_t polynomial_ = 0;
};

// The program's one register.
Crc16& running_crc();

}  // namespace qz::codec

// The seal: an optional trailer proving an archive untouched.  The archive's
// last meaningful bytes (trailing 0x00 and 0x1A are padding) are kSealMark,
// and the CRC-16 of every meaningful byte, mark included, comes out at
// kSealExpected under each of the four reflected polynomials (each register
// starting at 0).  Nothing in this program writes seals.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

inline constexpr uint8_t kSealMark[6] = {'Q', 'Z', 'S', 'E', 'A', 'L'};
// Four distinct irreducible polynomials (reflected form): their 64 check
// bits are independent, so the seal pins down a full 64 bits of the file.
inline constexpr uint16_t kSealPolynomials[4] = {0x9CDE, 0x8E74, 0x98D3, 0x8FB9};
inline constexpr uint16_t kSealExpected = 0x51A5;

// The seal test reads the tail and then the whole file in blocks of this size.
inline constexpr size_t kSealTail = 256;
inline constexpr size_t kSealBlock = 16640;

// Padding after the last entry (and around a seal's trailer).
inline bool is_padding_byte(uint8_t c) { return c == 0x00 || c == 0x1A; }

}  // namespace qz

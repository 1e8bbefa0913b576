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
inline constexpr uint16_t kSealPolynomials[4] = {0xA001, 0x8408, 0xA6BC, 0xC86C};
inline constexpr uint16_t kSealExpected = 0x51A5;

// The seal test reads the tail and then the whole file in blocks of this size.
inline constexpr size_t kSealTail = 256;
inline constexpr size_t kSealBlock = 16640;

}  // namespace qz

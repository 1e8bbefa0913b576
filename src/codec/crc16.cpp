// The CRC-16 register, its slicing tables and its folding with carry-less
// multiplication.
//
// The folding works on the 16-bit polynomial P times x^16: a reflected
// register of 32 bits over P * x^16 holds, in its low 16 bits, exactly the
// 16-bit register over P (the remainder modulo P * x^16 of M * x^32 is x^16
// times the remainder modulo P of M * x^16, and the reflected order puts
// that factor out of sight), and its high 16 bits stay zero.  So the usual
// 128-bit folding of reflected 32-bit registers applies unchanged.
//
// Reflected order: bit k of a 16-byte block read little-endian is the
// coefficient of x^(127 - k).  The low 64 bits are the high-order half H,
// the high 64 bits the low-order half L, each reflected in 64 bits.  Moving
// the block n bits on, H * x^(64 + n) + L * x^n, is done modulo the
// polynomial with two products by constants of degree below 32; a
// carry-less product of two reflected 64-bit values comes out as the
// reflected 128-bit product times x, so the constants are x^(63 + n) and
// x^(n - 1).  The block left at the end is congruent to the whole message
// (with the starting register added into its first bytes), so the tables
// finish it: the register over those 16 bytes from zero, then over the
// bytes that did not fill a block.
#include "codec/crc16.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define QZ_CRC16_FOLDING 1
#endif

namespace qz::codec {
namespace {

// Blocks shorter than this go through the tables: four blocks of 16 bytes
// start the folding, and below a few of them its set-up does not pay.
constexpr size_t kShortestFolded = 128;

uint64_t reflect64(uint64_t v) {
  uint64_t r = 0;
  for (int i = 0; i < 64; ++i) r |= ((v >> i) & 1) << (63 - i);
  return r;
}

// x^n modulo x^32 + low (the widened polynomial, not reflected, x^32 left
// out), reflected in 64 bits for the products: x^t at bit 63 - t.
uint64_t x_power_mod(unsigned n, uint32_t low) {
  uint64_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << 32)) r ^= (uint64_t{1} << 32) | low;
  }
  return reflect64(r);
}

}  // namespace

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
  // The widened polynomial's terms below x^32, not reflected: P's own
  // terms (the reflected constant read backwards) moved up by 16.
  uint32_t low = 0;
  for (int j = 0; j < 16; ++j) {
    if (polynomial & (1u << (15 - j))) low |= uint32_t{1} << (j + 16);
  }
  fold_512_[0] = x_power_mod(63 + 512, low);
  fold_512_[1] = x_power_mod(512 - 1, low);
  fold_128_[0] = x_power_mod(63 + 128, low);
  fold_128_[1] = x_power_mod(128 - 1, low);
#ifdef QZ_CRC16_FOLDING
  folds_ = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
#else
  folds_ = false;
#endif
}

uint16_t Crc16::update_with_tables(uint32_t crc, const uint8_t* data, size_t size) const {
  while (size >= 8) {
    uint32_t lo = crc ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8);
    crc = table_[7][lo & 0xFF] ^ table_[6][(lo >> 8) & 0xFF] ^ table_[5][data[2]] ^
          table_[4][data[3]] ^ table_[3][data[4]] ^ table_[2][data[5]] ^
          table_[1][data[6]] ^ table_[0][data[7]];
    data += 8;
    size -= 8;
  }
  while (size-- > 0) crc = table_[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
  return static_cast<uint16_t>(crc);
}

#ifdef QZ_CRC16_FOLDING
namespace {

// The block moved on by the constants' distance: H * k[0] + L * k[1].
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i block, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, k, 0x00), _mm_clmulepi64_si128(block, k, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

}  // namespace

__attribute__((target("pclmul,sse2"))) uint16_t Crc16::update_folding(uint32_t crc, const uint8_t* data,
                                                                       size_t size) const {
  // Four blocks at once, 64 bytes apart; the register goes into the first.
  __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(data + 16);
  __m128i x2 = load(data + 32);
  __m128i x3 = load(data + 48);
  data += 64;
  size -= 64;
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(fold_512_[1]), static_cast<long long>(fold_512_[0]));
  while (size >= 64) {
    x0 = _mm_xor_si128(fold(x0, k512), load(data));
    x1 = _mm_xor_si128(fold(x1, k512), load(data + 16));
    x2 = _mm_xor_si128(fold(x2, k512), load(data + 32));
    x3 = _mm_xor_si128(fold(x3, k512), load(data + 48));
    data += 64;
    size -= 64;
  }
  // The four into one, in their order, then the blocks left one by one.
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(fold_128_[1]), static_cast<long long>(fold_128_[0]));
  __m128i x = _mm_xor_si128(fold(x0, k128), x1);
  x = _mm_xor_si128(fold(x, k128), x2);
  x = _mm_xor_si128(fold(x, k128), x3);
  while (size >= 16) {
    x = _mm_xor_si128(fold(x, k128), load(data));
    data += 16;
    size -= 16;
  }
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  return update_with_tables(update_with_tables(0, rest, 16), data, size);
}
#else
uint16_t Crc16::update_folding(uint32_t crc, const uint8_t* data, size_t size) const {
  return update_with_tables(crc, data, size);
}
#endif

uint16_t Crc16::update(const uint8_t* data, size_t size) {
  value_ = folds_ && size >= kShortestFolded ? update_folding(value_, data, size)
                                            : update_with_tables(value_, data, size);
  return value_;
}

Crc16& running_crc() {
  static Crc16 the_register;
  return the_register;
}

}  // namespace qz::codec

// The bit writer.  Bits go out most significant first, bytes in stream
// order.  spare_byte holds the partly filled output byte from the top down
// and spare_bits its free positions (8 = empty).  Every byte emitted costs
// one unit of the budget packed_left (the input's size); the byte that finds
// the budget spent sets output_overflow and is dropped with the rest of its
// code, and the registers keep what they held before that call.  Bytes go
// straight into the output stream's buffer.
#include "codec/code_batch.h"
#include "codec/engine.h"

namespace qz::codec {

void Engine::start_bit_output() {
  spare_byte = 0;
  spare_bits = 8;
}

void Engine::write_code(int n, uint16_t code) {
  // The pending bits and the new ones, right-aligned: at most 7 + 16 bits.
  const unsigned used = 8u - spare_bits;
  const unsigned total = used + static_cast<unsigned>(n);
  const uint32_t bits = (static_cast<uint32_t>(spare_byte >> spare_bits) << n) |
                        (static_cast<uint32_t>(code) >> (16 - n));
  unsigned complete = total >> 3;
  const unsigned rest = total & 7;
  if (complete != 0) {
    // The budget is a byte count in 32 bits (a file's length); compared
    // unsigned it never runs negative.
    uint32_t left = static_cast<uint32_t>(packed_left);
    if (complete > left) {
      // Send what the budget still allows, then stop for good.
      for (unsigned k = 0; k < left; ++k) {
        emit_byte(output, static_cast<uint8_t>(bits >> (rest + 8 * (complete - 1 - k))));
      }
      packed_left = 0;
      output_overflow = true;
      return;
    }
    packed_left = static_cast<int32_t>(left - complete);
    do {
      --complete;
      emit_byte(output, static_cast<uint8_t>(bits >> (rest + 8 * complete)));
    } while (complete != 0);
  }
  spare_byte = static_cast<uint8_t>(bits << (8 - rest));
  spare_bits = static_cast<uint8_t>(8 - rest);
}

}  // namespace qz::codec

// A run of codes sent through a 64-bit register instead of one call of
// write_code each: the bytes, their order, the budget and the overflow
// point are the same as write_code's.  The register holds `count` pending
// bits right-aligned (the oldest highest); complete bytes leave in batches,
// and each code first checks that the bytes it completes fit the budget.
#pragma once

#include <cstdint>

#include "codec/engine.h"
#include "platform/stream.h"
#include "shared/services.h"

namespace qz::codec {

// One byte into the output stream's buffer; a failed flush is fatal.
inline void emit_byte(platform::Stream* out, uint8_t byte) {
  if (out->count > 0) {
    --out->count;
    *out->ptr++ = byte;
  } else if (out->flush_byte(byte) < 0) {
    fatal_stream_error(Fatal::write_failure, out);
  }
}

class CodeBatch {
 public:
  // Takes over the bit writer's spare byte and budget.
  explicit CodeBatch(Engine& e)
      : e_(e),
        out_(e.output),
        acc_(static_cast<uint64_t>(e.spare_byte >> e.spare_bits)),
        count_(8u - e.spare_bits),
        left_(static_cast<uint32_t>(e.packed_left)) {}
  CodeBatch(const CodeBatch&) = delete;
  CodeBatch& operator=(const CodeBatch&) = delete;

  // write_code(n, code) for n of 0 to 16 (0 sends nothing); false when the
  // budget ran out during this code: output_overflow is set, the bytes the
  // budget allowed are out, and the batch must not be used any more.
  bool put(int n, uint16_t code) {
    const uint64_t before = acc_;
    const unsigned before_count = count_;
    acc_ = (acc_ << n) | (static_cast<uint32_t>(code) >> (16 - n));
    count_ += static_cast<unsigned>(n);
    if ((count_ >> 3) > left_) {
      overflow(before, before_count);
      return false;
    }
    if (count_ > 48) drain();  // room for the next 16 bits
    return true;
  }

  // Sends the complete bytes and hands the partial byte and the budget back
  // to the bit writer.
  void finish() {
    drain();
    e_.packed_left = static_cast<int32_t>(left_);
    keep_partial(acc_, count_);
  }

 private:
  void drain() {
    left_ -= count_ >> 3;
    while (count_ >= 8) {
      count_ -= 8;
      emit_byte(out_, static_cast<uint8_t>(acc_ >> count_));
    }
  }

  // As write_code does: what the budget allows goes out, the rest of the
  // code is dropped, and the spare byte is left as it was before the code.
  void overflow(uint64_t before, unsigned before_count) {
    for (uint32_t k = 0; k < left_; ++k) {
      count_ -= 8;
      emit_byte(out_, static_cast<uint8_t>(acc_ >> count_));
    }
    e_.packed_left = 0;
    e_.output_overflow = true;
    keep_partial(before, before_count & 7);
  }

  void keep_partial(uint64_t acc, unsigned bits) {
    e_.spare_byte = static_cast<uint8_t>(acc << (8 - bits));
    e_.spare_bits = static_cast<uint8_t>(8 - bits);
  }

  Engine& e_;
  platform::Stream* out_;
  uint64_t acc_;
  unsigned count_;
  uint32_t left_;
};

}  // namespace qz::codec

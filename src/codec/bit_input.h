// The bit reader's inner steps, inline for the decoders' hot loops.
//
// Bit order: most significant bit first, bytes in stream order.  The
// registers hold the next 16 + spare_bits bits of the stream: bit_buffer the
// first 16 (the next bit on top), spare_byte the rest at its top with zeros
// below.  Bytes are fetched only when a skip needs them, so the bytes read
// and the moment each is read are the same however the bits are taken.  The
// byte fetch charges each byte to packed_left; once that budget is spent
// every byte is 0, so data that ends early reads as zero bits and never as
// the next entry's bytes.
#pragma once

#include <cstdint>

#include "codec/engine.h"
#include "platform/stream.h"
#include "shared/services.h"

namespace qz::codec {

// The slow end of a byte fetch: the input's buffer is empty.
inline uint8_t refill_byte(platform::Stream* in) {
  int c = in->fill();
  if (c < 0) fatal_stream_error(Fatal::read_error, in);
  return static_cast<uint8_t>(c);
}

inline uint8_t fetch_byte(Engine& engine) {
  if (engine.packed_left <= 0) {
    // Held at -1 rather than counted down, so that a job reading zero bits
    // for long never wraps the counter.
    engine.packed_left = -1;
    if (engine.bytes_past_end != UINT32_MAX) ++engine.bytes_past_end;
    return 0;
  }
  --engine.packed_left;
  platform::Stream* in = engine.input;
  if (in->count > 0) {
    --in->count;
    return *in->ptr++;
  }
  return refill_byte(in);
}

// Drops the top n bits of bit_buffer (n >= 0, any size), refilling from the
// spare byte and the stream.
inline void take_bits(Engine& engine, int n) {
  unsigned buffer = engine.bit_buffer;
  unsigned spare = engine.spare_byte;
  int spare_bits = engine.spare_bits;
  while (n > spare_bits) {
    // All spare bits move in, then a fresh byte becomes the spare byte.
    buffer = (buffer << spare_bits) | (spare >> (8 - spare_bits));
    n -= spare_bits;
    spare = fetch_byte(engine);
    spare_bits = 8;
  }
  buffer = (buffer << n) | (spare >> (8 - n));
  engine.bit_buffer = static_cast<uint16_t>(buffer);
  engine.spare_byte = static_cast<uint8_t>(spare << n);
  engine.spare_bits = static_cast<uint8_t>(spare_bits - n);
}

// The top n bits (0 to 16) of the stream as a number, then skipped.
inline uint16_t take_value(Engine& engine, int n) {
  uint16_t value = n == 0 ? 0 : static_cast<uint16_t>(engine.bit_buffer >> (16 - n));
  take_bits(engine, n);
  return value;
}

// The bit reader through the engine's registers.
class EngineBits {
 public:
  explicit EngineBits(Engine& engine) : engine_(engine) {}
  uint16_t peek() const { return engine_.bit_buffer; }
  void skip(int n) { take_bits(engine_, n); }
  uint16_t value(int n) { return take_value(engine_, n); }

 private:
  Engine& engine_;
};

// The same reader with its registers, the budget and the input's buffer
// position held in locals for a hot loop.  `acc` holds the register bits
// left-aligned: bit_buffer on top, then the spare bits, zeros below.  While
// a LocalBits is loaded the engine's copies are stale: store() before
// anything else reads bits, load() after.
//
// Fetching byte by byte costs two checks and a shift per byte, so while the
// input's buffer and the budget both hold eight bytes more, one load takes
// as many whole bytes as fit.  Those bytes are only read ahead of need:
// store() hands the ones not yet needed back to the buffer and the budget,
// so the engine's registers, the budget and the stream position come out as
// the byte-by-byte reader leaves them, and every refill of the stream (only
// when all bytes taken are used up) happens at the same moment as there.
class LocalBits {
 public:
  explicit LocalBits(Engine& engine) : engine_(engine) { load(); }

  void load() {
    acc_ = uint64_t{engine_.bit_buffer} << 48 | uint64_t{engine_.spare_byte} << 40;
    spare_bits_ = engine_.spare_bits;
    packed_left_ = engine_.packed_left;
    in_ = engine_.input;
    ptr_ = in_->ptr;
    count_ = in_->count;
    read_ahead_ = false;
  }
  void store() {
    // Whole bytes beyond the ones the byte-by-byte reader would hold; only
    // the loads of several bytes put them there, all from the current buffer.
    const int ahead = read_ahead_ ? spare_bits_ >> 3 : 0;
    const int spare = spare_bits_ - 8 * ahead;
    engine_.bit_buffer = static_cast<uint16_t>(acc_ >> 48);
    // Zeros below the spare bits, as the byte-by-byte reader keeps them.
    engine_.spare_byte = static_cast<uint8_t>((acc_ >> 40) & (0xFF00u >> spare));
    engine_.spare_bits = static_cast<uint8_t>(spare);
    engine_.packed_left = packed_left_ + ahead;
    in_->ptr = ptr_ - ahead;
    in_->count = count_ + ahead;
    spare_bits_ = spare;
    acc_ &= ~uint64_t{0} << (48 - spare);
    ptr_ -= ahead;
    count_ += ahead;
    packed_left_ += ahead;
  }

  uint16_t peek() const { return static_cast<uint16_t>(acc_ >> 48); }
  // n from 0 to 16.
  void skip(int n) {
    acc_ <<= n;
    spare_bits_ -= n;
    if (spare_bits_ < 0) refill();
  }
  uint16_t value(int n) {
    uint16_t v = n == 0 ? 0 : static_cast<uint16_t>(acc_ >> (64 - n));
    skip(n);
    return v;
  }

 private:
  void refill() {
    if (count_ >= 8 && packed_left_ >= 8) {
      // 16 + spare_bits_ (0 to 15) bits are valid; the bytes go right
      // behind them, as many whole ones as the 64 bits hold.
      const int valid = 16 + spare_bits_;
      const int take = (64 - valid) >> 3;
      uint64_t next = 0;
      for (int k = 0; k < 8; ++k) next = next << 8 | ptr_[k];
      next &= ~uint64_t{0} << (64 - 8 * take);
      acc_ |= next >> valid;
      ptr_ += take;
      count_ -= take;
      packed_left_ -= take;
      spare_bits_ += 8 * take;
      read_ahead_ = true;
      return;
    }
    while (spare_bits_ < 0) {
      // The byte goes right behind the 16 + spare_bits valid bits.
      acc_ |= uint64_t{fetch()} << (40 - spare_bits_);
      spare_bits_ += 8;
    }
  }

  uint8_t fetch() {
    if (packed_left_ <= 0) {
      packed_left_ = -1;
      if (engine_.bytes_past_end != UINT32_MAX) ++engine_.bytes_past_end;
      return 0;
    }
    --packed_left_;
    if (count_ > 0) {
      --count_;
      return *ptr_++;
    }
    in_->ptr = ptr_;
    in_->count = 0;
    uint8_t byte = refill_byte(in_);
    ptr_ = in_->ptr;
    count_ = in_->count;
    return byte;
  }

  Engine& engine_;
  uint64_t acc_ = 0;
  int spare_bits_ = 0;
  int32_t packed_left_ = 0;
  platform::Stream* in_ = nullptr;
  uint8_t* ptr_ = nullptr;
  int32_t count_ = 0;
  bool read_ahead_ = false;  // a load of several bytes since load()
};

}  // namespace qz::codec

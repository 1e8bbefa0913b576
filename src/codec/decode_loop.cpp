// The decoding job: a method's literals and matches into bytes, through a
// 16384-byte circular window that leaves for the output each time it fills.
#include <algorithm>
#include <cstring>

#include "codec/engine.h"
#include "codec/static_decode_inline.h"
#include "codec/static_decoder.h"
#include "platform/direct_write.h"
#include "platform/stream.h"
#include "shared/services.h"

namespace qz::codec {
namespace {

// A job from memory never holds more compressed bytes than this.
constexpr size_t kMemoryBlockLimit = 4096;
// Bytes past the end of the data beyond which a job's data is known to be
// exhausted.  The bit reader looks ahead by at most three bytes at the end
// of a sound stream, and "-lz5-" reads nothing it does not use, so this is
// far above anything sound data needs.
constexpr uint32_t kPastEndLimit = 64;
constexpr uint32_t kRing = kWindowSize;
constexpr uint32_t kWindowMask = kRing - 1;
static_assert((kRing & kWindowMask) == 0, "window index arithmetic needs a power of two");

// Stores `length` bytes at `to` taken from `distance` bytes behind it,
// exactly as a byte-by-byte copy in increasing order would: when the source
// overlaps what is being written, the last `distance` bytes repeat.
inline void copy_back(uint8_t* to, uint32_t distance, uint32_t length) {
  const uint8_t* from = to - distance;
  if (distance >= length) {
    std::memcpy(to, from, length);
  } else if (distance == 1) {
    std::memset(to, *from, length);
  } else if (distance < 8) {
    for (uint32_t k = 0; k < length; ++k) to[k] = from[k];
  } else {
    // Each step copies at most `distance` bytes, so a step never reads
    // what it writes.
    while (length > 0) {
      uint32_t step = std::min(length, distance);
      std::memcpy(to, to - distance, step);
      to += step;
      length -= step;
    }
  }
}

// The symbols of any method, through its table row.
class RowSymbols {
 public:
  explicit RowSymbols(Engine& engine) : engine_(engine), row_(engine.decoder) {}
  uint16_t symbol() { return row_.decode_symbol(engine_); }
  uint16_t position(uint16_t window_index) { return row_.decode_position(engine_, window_index); }
  void finish() {}

 private:
  Engine& engine_;
  const DecoderEntry row_;
};

// The progress and size bookkeeping of one job.
struct Counts {
  int64_t left;           // bytes still to produce; below 0 after a final long match
  uint64_t produced = 0;  // bytes produced so far
  uint64_t tick_step;
  uint64_t next_tick;
  uint32_t length_bias;   // match length = symbol - bias
};

// The symbol loop: until the original size is reached, a literal is stored
// and a match copied from (index - position - 1) modulo the window size,
// the window leaving for the output each time it fills.  Returns the window
// index of the next byte.
// `window_ready`: the whole window holds the job's starting bytes.  When it
// is false the window starts as all spaces without being cleared: until it
// first fills, every byte at or past `at` is still a starting byte, so a
// match from there is spaces.  A small file never fills the 16 KB window,
// and clearing it all would cost more than the file's own bytes.
template <typename Symbols>
uint32_t run_symbols(Engine& engine, Symbols& symbols, Counts& n, bool window_ready) {
  uint8_t* const w = engine.window;
  uint32_t at = 0;
  bool filled_once = window_ready;
  while (n.left > 0) {
    uint16_t symbol = symbols.symbol();
    if (symbol < 256) {
      w[at++] = static_cast<uint8_t>(symbol);
      if (at == kRing) {
        engine.write_output(w, kRing);
        at = 0;
        filled_once = true;
      }
      ++n.produced;
      --n.left;
    } else {
      uint32_t length = symbol - n.length_bias;
      // decoded_count does not yet include this match.
      uint32_t position = symbols.position(static_cast<uint16_t>(at));
      // 1 to 16384 bytes back around the ring.
      uint32_t distance = (position & kWindowMask) + 1;
      n.produced += length;
      n.left -= length;
      while (length > 0) {
        // One piece runs up to the window end of the destination or of
        // the source, whichever comes first.
        uint32_t from = (at - distance) & kWindowMask;
        uint32_t piece = std::min({length, kRing - at, kRing - from});
        if (from < at) {
          copy_back(w + at, at - from, piece);
        } else if (!filled_once) {
          // Not yet written in this job: starting bytes, all spaces.
          std::memset(w + at, ' ', piece);
        } else {
          // The source lies ahead in memory (behind in ring order): a
          // forward copy never meets the bytes it stores.
          std::memmove(w + at, w + from, piece);
        }
        at += piece;
        length -= piece;
        if (at == kRing) {
          engine.write_output(w, kRing);
          at = 0;
          filled_once = true;
        }
      }
    }
    engine.decoded_count = static_cast<uint32_t>(n.produced);
    if (n.produced >= n.next_tick) {
      engine.tick_progress();
      n.next_tick += n.tick_step;
      // Checked once per dictionary of output, off the per-symbol path: a
      // job whose data ran out stops here instead of inventing up to the
      // original size from zero bits.
      if (engine.bytes_past_end > kPastEndLimit) {
        engine.data_exhausted = true;
        break;
      }
    }
  }
  symbols.finish();
  return at;
}

}  // namespace

void Engine::write_output(const uint8_t* buffer, size_t count) {
  crc_.update(buffer, count);
  if (decoded_memory != nullptr) {
    const size_t fits = std::min(count, decoded_room - decoded_used);
    std::memcpy(decoded_memory + decoded_used, buffer, fits);
    decoded_used += fits;
    if (fits < count) output_overflow = true;
    return;
  }
  if (output == nullptr || count == 0) return;
  if (!platform::write_direct_all(*output, buffer, count)) fatal_stream_error(Fatal::write_failure, output);
}

void decode_job(Engine& engine, CoderJob& job) {
  if (job.method >= 8 || kDecoderTable[job.method].decode_symbol == nullptr) {
    fatal_error(Fatal::broken_archive);
  }
  if (job.input == nullptr) {
    // The stream covers no more than the block's own bytes, so no read can
    // stray past it; a block claiming more than the limit ends in a read
    // error at the limit.
    if (engine.memory_input != nullptr) platform::close_stream(engine.memory_input);
    engine.memory_input =
        platform::memory_stream(job.source, std::min<size_t>(job.packed_size, kMemoryBlockLimit));
    if (engine.memory_input == nullptr) fatal_error(Fatal::out_of_memory);
    engine.input = engine.memory_input;
  } else {
    engine.input = job.input;
  }
  engine.output = job.output;

  engine.dictionary_bits = job.dictionary_bits;
  engine.dictionary_size = static_cast<uint16_t>(1u << (engine.dictionary_bits & 15));
  // The sizes are unsigned 32-bit; a signed count would turn an entry of
  // 2 GiB or more into an empty one, so the loop counts in 64 bits.
  Counts counts{job.original_size, 0, engine.dictionary_size, engine.dictionary_size,
                job.method == kLzs ? 254u : 253u};
  engine.original_left = static_cast<int32_t>(std::min<int64_t>(counts.left, INT32_MAX));
  engine.packed_left = static_cast<int32_t>(std::min<uint32_t>(job.packed_size, INT32_MAX));
  engine.decoded_count = 0;
  engine.bytes_past_end = 0;
  engine.data_exhausted = false;
  engine.output_overflow = false;
  engine.decoded_used = 0;
  engine.crc().reset();
  engine.decoder = kDecoderTable[job.method];

  // The static block rows run with the bit registers in locals; every
  // other row through its table.  The loop is the same either way.  The
  // window starts as all spaces; the static rows' loop keeps it so without
  // clearing it, the other rows' begin may put starting bytes of their own
  // into it.
  uint32_t at;
  const DecoderEntry& decoder = engine.decoder;
  if (decoder.decode_symbol == static_decode_symbol && decoder.decode_position == static_decode_position) {
    decoder.decode_begin(engine);
    StaticSymbols symbols(engine);
    at = run_symbols(engine, symbols, counts, false);
  } else {
    std::memset(engine.window, ' ', kWindowSize);
    decoder.decode_begin(engine);
    RowSymbols symbols(engine);
    at = run_symbols(engine, symbols, counts, true);
  }
  engine.original_left = static_cast<int32_t>(std::max<int64_t>(counts.left, INT32_MIN));

  engine.write_output(engine.window, at);
  if (counts.produced % counts.tick_step != 0) engine.tick_progress();
  job.crc = engine.crc().value();
}

}  // namespace qz::codec

// The match search split over helper threads against the search on one
// thread: any input, grown into a file of many chunks, must pack to the very
// same bytes, and every answer the helpers give must be the one-thread
// tree's.  A difference aborts (a crash for the fuzzer, a failure for the
// replay test).
//
// Input: byte 0 picks the chunk size, byte 1 the warm-ups, byte 2 the
// number of threads, the dictionary, whether every answer is compared
// with the one-thread tree and how often a helper settles its answers, byte 3 how many times the rest is
// repeated (with a counter mixed in every so often, so that the copies are
// near, not exact); the rest is the material.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codec/engine.h"
#include "codec/split_search.h"
#include "fuzz_target.h"
#include "platform/process.h"
#include "platform/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Packed {
  Bytes bytes;
  uint32_t packed_size = 0;
  uint16_t crc = 0;
};

Packed pack(qz::codec::Engine& engine, const Bytes& data) {
  Packed out;
  out.bytes.resize(data.size() + 64);
  qz::platform::Stream* in = qz::platform::memory_stream(data.data(), data.size());
  qz::platform::Stream* to = qz::platform::memory_output_stream(out.bytes.data(), out.bytes.size());
  qz::codec::CoderJob job;
  job.input = in;
  job.output = to;
  job.original_size = static_cast<uint32_t>(data.size());
  qz::codec::encode_job(engine, job);
  out.bytes.resize(static_cast<size_t>(to->tell()));
  out.packed_size = job.packed_size;
  out.crc = job.crc;
  qz::platform::close_stream(in);
  qz::platform::close_stream(to);
  return out;
}

Bytes grown(const uint8_t* material, size_t size, unsigned copies) {
  Bytes out;
  out.reserve(size * copies);
  for (unsigned c = 0; c < copies; ++c) {
    for (size_t i = 0; i < size; ++i) {
      uint8_t b = material[i];
      if (c != 0 && (i + c) % (61 + c) == 0) b = static_cast<uint8_t>(b + c);
      out.push_back(b);
    }
  }
  return out;
}

// Two engines per dictionary, made once: the tables stay allocated.
struct Engines {
  std::unique_ptr<qz::codec::Engine> one;
  std::unique_ptr<qz::codec::Engine> split;
};

Engines& engines_for(bool small) {
  static Engines large_engines, small_engines;
  Engines& e = small ? small_engines : large_engines;
  if (e.one == nullptr) {
    qz::platform::set_largest_free_block_for_tests(small ? 120000 : 0);
    e.one = std::make_unique<qz::codec::Engine>();
    e.split = std::make_unique<qz::codec::Engine>();
    e.one->prepare_encoder(qz::codec::kStatic5);
    e.split->prepare_encoder(qz::codec::kStatic5);
    qz::platform::set_largest_free_block_for_tests(0);
  }
  return e;
}

}  // namespace

QZ_FUZZ_TARGET(fuzz_split_search) {
  if (size < 5) return 0;
  // At most 48 KiB, in chunks of 2 KiB or more: a chunk that escalates to
  // the file's start costs the whole file again, and the fuzzer runs this
  // with sanitizers.
  const size_t material = std::min<size_t>(size - 4, 48 * 1024);
  const unsigned copies = static_cast<unsigned>(std::min<size_t>(1 + data[3] % 48, 48 * 1024 / material));
  const Bytes input = grown(data + 4, material, copies);
  if (input.size() < 1024) return 0;  // below four longest matches it is never split
  Engines& e = engines_for((data[2] & 8) != 0);
  qz::codec::SplitSettings& s = e.split->split;
  s.threads = 2 + data[2] % 4;
  s.smallest_file = 1;
  s.chunk = 2048 + 97u * (data[0] % 128);
  s.warm_up = 4096 + 1024u * (data[1] % 16);
  s.tail_warm_up = 4096 + 2048u * (data[1] / 16);
  // Every 64 to 8192 positions a helper settles the answers it has found.
  s.settle_every = 64u << (data[2] >> 5);
  // Compared with the tree, every answer is read; as the program runs, only
  // those the parse uses.
  s.check_against_tree = (data[2] & 16) == 0;
  const uint64_t files = e.split->split_counts.files;
  const Packed expected = pack(*e.one, input);
  const Packed got = pack(*e.split, input);
  if (e.split->split_counts.files != files + 1 || e.split->split_counts.answers_differing != 0 ||
      got.bytes != expected.bytes || got.packed_size != expected.packed_size || got.crc != expected.crc) {
    std::abort();
  }
  return 0;
}

// Helpers of the encoder tests: a scratch directory, a fatal handler that
// throws, an encoding run over bytes in memory, a recording encoder row and
// a reader of the bits the static encoder wrote.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "codec/engine.h"
#include "codec/match_tree.h"
#include "codec/static_encoder.h"
#include "job_streams.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "shared/services.h"

namespace qz::codec::encoder_test {

using Bytes = std::vector<uint8_t>;

struct FatalCaught {
  Fatal message;
};

inline void throwing_fatal(Fatal message, const char*) { throw FatalCaught{message}; }

// A fresh directory, removed with its contents at the end.
class Scratch {
 public:
  Scratch() {
    static std::atomic<int> serial{0};
    root_ = std::filesystem::temp_directory_path() /
            ("qz_encoder_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(root_);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string path(const std::string& name) const { return (root_ / name).string(); }

 private:
  std::filesystem::path root_;
};

inline Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// Restores ample memory and the default fatal handler at the end of a test.
class EncoderTest : public ::testing::Test {
 protected:
  void SetUp() override { set_fatal_handler(throwing_fatal); }
  void TearDown() override {
    platform::set_largest_free_block_for_tests(0);
    set_fatal_handler(nullptr);
  }
};

struct Encoded {
  Bytes packed;
  uint32_t packed_size = 0;
  uint16_t crc = 0;
  bool overflow = false;
};

// Runs encode_job on `data` (the job's original_size is data.size()) with
// the engine's current encoder row; the output goes through a real file.
inline Encoded encode(Engine& engine, const Bytes& data, const Scratch& scratch) {
  const std::string out_path = scratch.path("packed.bin");
  test::JobStreams streams(data, out_path);
  CoderJob job;
  job.input = streams.in;
  job.output = streams.out;
  job.original_size = static_cast<uint32_t>(data.size());
  encode_job(engine, job);
  Encoded result;
  result.packed_size = job.packed_size;
  result.crc = job.crc;
  EXPECT_EQ(job.crc, engine.crc().value());
  result.overflow = engine.output_overflow;
  EXPECT_EQ(streams.close_output(), 0);
  result.packed = read_bytes(out_path);
  return result;
}

// --- A recording encoder row ------------------------------------------------

struct Item {
  uint16_t code;
  uint16_t position;  // 0 for a literal
  bool operator==(const Item&) const = default;
};

inline std::vector<Item>& recorded() {
  static std::vector<Item> items;
  return items;
}

inline void record_symbol(Engine&, uint16_t code, uint16_t position) {
  recorded().push_back({code, static_cast<uint16_t>(code < 256 ? 0 : position)});
}
inline void record_begin(Engine& e) {
  recorded().clear();
  e.start_bit_output();
}
inline void record_finish(Engine&) {}

inline constexpr EncoderEntry kRecordingRow = {record_symbol, record_begin, record_finish};

inline Item literal(uint8_t byte) { return {byte, 0}; }
inline Item match(unsigned length, unsigned position) {
  return {static_cast<uint16_t>(length + 253), static_cast<uint16_t>(position)};
}

// Rebuilds the input from the recorded items, checking every match against
// the bytes produced so far: lengths 3..max_match, distances inside the
// dictionary and the data, and no match running past the input's end.
inline ::testing::AssertionResult replays_to(const std::vector<Item>& items, const Bytes& data,
                                             unsigned max_match, unsigned dictionary_size) {
  Bytes out;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    if (it.code < 256) {
      out.push_back(static_cast<uint8_t>(it.code));
      continue;
    }
    const unsigned length = it.code - 253u;
    const size_t distance = it.position + 1u;
    if (length < 3 || length > max_match) return ::testing::AssertionFailure() << "item " << i << ": length " << length;
    if (it.position >= dictionary_size || distance > out.size())
      return ::testing::AssertionFailure() << "item " << i << ": position " << it.position << " at " << out.size();
    if (out.size() + length > data.size())
      return ::testing::AssertionFailure() << "item " << i << ": match runs past the input";
    for (unsigned k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
  }
  if (out != data) {
    size_t k = 0;
    while (k < out.size() && k < data.size() && out[k] == data[k]) ++k;
    return ::testing::AssertionFailure() << "replay differs at byte " << k << " (" << out.size() << " vs "
                                         << data.size() << " bytes)";
  }
  return ::testing::AssertionSuccess();
}

// Runs the parse alone: the set-up for `method`, then the recording row.
inline std::vector<Item> parse_items(Engine& engine, const Bytes& data, const Scratch& scratch,
                                     int method = kStatic5) {
  engine.prepare_encoder(method);
  engine.encoder = kRecordingRow;
  encode(engine, data, scratch);
  return recorded();
}

// --- Reading back the written bits ---------------------------------------

class BitSource {
 public:
  explicit BitSource(const Bytes& bytes) : bytes_(bytes) {}
  unsigned bits(int n) {
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  unsigned bit() {
    const size_t byte = pos_ >> 3;
    const unsigned b = byte < bytes_.size() ? (bytes_[byte] >> (7 - (pos_ & 7))) & 1u : 0u;
    ++pos_;
    return b;
  }
  size_t position() const { return pos_; }

 private:
  const Bytes& bytes_;
  size_t pos_ = 0;
};

// The bits a call sequence of the bit writer produced, written to a file.
class BitSink {
 public:
  BitSink(Engine& engine, const Scratch& scratch, int32_t budget = 1 << 20)
      : engine_(engine), path_(scratch.path("bits.bin")) {
    engine_.output = platform::create_stream(path_.c_str(), 0x20);
    engine_.packed_left = budget;
    engine_.output_overflow = false;
    engine_.start_bit_output();
  }
  // Flushes the partial byte (as encode_finish does) and returns the bytes.
  Bytes finish(bool pad = true) {
    if (pad) engine_.write_code(7, 0);
    platform::close_stream(engine_.output);
    engine_.output = nullptr;
    return read_bytes(path_);
  }

 private:
  Engine& engine_;
  std::string path_;
};

}  // namespace qz::codec::encoder_test

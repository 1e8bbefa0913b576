// Times the compression engine alone: encode_job and decode_job of "-qz5-"
// over the files named on the command line (or every regular file below a
// directory), single-threaded, from memory to a scratch file and back.
//
//   engine_bench [--small | --free BYTES | --old] [--repeat N] FILE-OR-DIR...
//
// --small gives the encoder too little memory for the large dictionary
// ("-qz4-"); --free sets the largest free block the encoder sees (it sizes
// the symbol buffer, and so the blocks); --old asks for the old compatible
// method ("-qz1-").
//
// Prints the bytes in and out, the ratio, a digest of the packed bytes (equal
// digests: identical output) and the speed of both directions.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/engine.h"
#include "platform/process.h"
#include "platform/stream.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void collect(const std::filesystem::path& p, std::vector<std::string>& out) {
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(p, ec)) {
      if (e.is_regular_file(ec)) out.push_back(e.path().string());
    }
  } else if (std::filesystem::is_regular_file(p, ec)) {
    out.push_back(p.string());
  }
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qz;
  bool small = false;
  long free_block = 0;
  bool old_method = false;
  int repeat = 1;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--small") == 0) {
      small = true;
    } else if (std::strcmp(argv[i], "--free") == 0 && i + 1 < argc) {
      free_block = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--old") == 0) {
      old_method = true;
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
    } else {
      collect(argv[i], files);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: engine_bench [--small | --free BYTES | --old] [--repeat N] FILE-OR-DIR...\n");
    return 2;
  }
  if (small) platform::set_largest_free_block_for_tests(100000);
  if (free_block > 0) platform::set_largest_free_block_for_tests(static_cast<size_t>(free_block));

  codec::Engine engine;
  const int method = engine.prepare_encoder(old_method ? codec::kAdaptive1 : codec::kStatic5);
  const uint16_t bits = method == codec::kStatic5 ? 13 : 12;
  const std::string scratch =
      (std::filesystem::temp_directory_path() / ("qz_engine_bench_" + std::to_string(Clock::now().time_since_epoch().count()))).string();

  uint64_t total_in = 0, total_out = 0, stored = 0;
  uint64_t digest = 0xCBF29CE484222325ull;  // of every packed byte, to compare builds
  double encode_time = 0, decode_time = 0;
  for (const std::string& path : files) {
    const Bytes data = read_all(path);
    if (data.empty() || data.size() > 0x7FFFFFFF) continue;
    for (int r = 0; r < repeat; ++r) {
      platform::Stream* in = platform::memory_stream(data.data(), data.size());
      platform::Stream* out = platform::create_stream(scratch.c_str(), 0x20);
      if (in == nullptr || out == nullptr) {
        std::fprintf(stderr, "engine_bench: cannot create %s\n", scratch.c_str());
        return 2;
      }
      codec::CoderJob job;
      job.input = in;
      job.output = out;
      job.original_size = static_cast<uint32_t>(data.size());
      Clock::time_point t = Clock::now();
      codec::encode_job(engine, job);
      platform::close_stream(out);
      encode_time += seconds_since(t);
      platform::close_stream(in);
      const bool fits = !engine.output_overflow;
      if (r == 0) {
        // Also the bytes written before an overflow: where the output stops
        // must not change either.
        for (uint8_t b : read_all(scratch)) digest = (digest ^ b) * 0x100000001B3ull;
        total_in += data.size();
        total_out += fits ? job.packed_size : data.size();
        stored += fits ? 0 : 1;
      }
      if (!fits) continue;

      platform::Stream* packed = platform::open_stream(scratch.c_str(), "rb");
      codec::CoderJob back;
      back.input = packed;
      back.output = nullptr;  // CRC only, as the test command does
      back.original_size = job.original_size;
      back.packed_size = job.packed_size;
      back.method = static_cast<uint16_t>(method);
      back.dictionary_bits = bits;
      const uint16_t crc = engine.crc().value();
      t = Clock::now();
      codec::decode_job(engine, back);
      decode_time += seconds_since(t);
      platform::close_stream(packed);
      if (engine.crc().value() != crc) {
        std::fprintf(stderr, "engine_bench: CRC mismatch on %s\n", path.c_str());
        return 1;
      }
    }
  }
  std::filesystem::remove(scratch);
  const double mb = static_cast<double>(total_in) * repeat / 1e6;
  std::printf("method %d, %zu files, %llu bytes -> %llu bytes (%.2f%%), %llu stored\n", method, files.size(),
              static_cast<unsigned long long>(total_in), static_cast<unsigned long long>(total_out),
              total_in ? 100.0 * static_cast<double>(total_out) / static_cast<double>(total_in) : 0.0,
              static_cast<unsigned long long>(stored));
  std::printf("digest of the packed bytes %016llx\n", static_cast<unsigned long long>(digest));
  std::printf("encode %.3f s (%.1f MB/s), decode %.3f s (%.1f MB/s)\n", encode_time, mb / encode_time, decode_time,
              mb / decode_time);
  return 0;
}

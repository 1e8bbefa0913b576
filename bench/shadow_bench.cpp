// Times the helpers' match search alone: a PartialSearch over the first
// positions of a file, started at offset 0 (the exact search, no shadow
// bits) and at offset 1 (shadow bits on, as a helper runs), best of several
// rounds, the two alternating so that both see the same load.
//
//   shadow_bench [--positions N] [--rounds R] [--only 0|1] FILE
//
// N defaults to 16 MiB (cut to the file's size), R to 5; --only runs one of
// the two starts (for a profiler or an instruction count).  Prints ns per
// position for both starts, their ratio, and a digest of every answer
// (length, distance, proven): equal digests, identical answers.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "codec/partial_search.h"
#include "platform/stream.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double seconds;
  uint64_t digest;
  uint64_t proven;
};

// Steps a search from `start` over positions [start, start + count).
Run run_once(qz::codec::PartialSearch& search, const qz::platform::Stream& input, uint64_t size, uint64_t start,
             uint64_t count) {
  const auto t0 = Clock::now();
  search.begin(input, size, start);
  uint64_t digest = 0;
  uint64_t proven = 0;
  for (uint64_t i = 0;; ++i) {
    const uint64_t answer = (uint64_t{search.tree.match_len} << 17) | (uint64_t{search.distance() & 0xFFFF} << 1) |
                            (search.proven() ? 1 : 0);
    digest = (digest ^ answer) * 0x100000001B3ULL;
    proven += search.proven() ? 1 : 0;
    if (i + 1 == count) break;
    search.advance();
  }
  return Run{std::chrono::duration<double>(Clock::now() - t0).count(), digest, proven};
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t positions = 16u << 20;
  int rounds = 5;
  int only = -1;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--positions") == 0 && i + 1 < argc) {
      positions = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = std::atoi(argv[++i]);
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr || rounds < 1) {
    std::fprintf(stderr, "usage: shadow_bench [--positions N] [--rounds R] FILE\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> data(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  constexpr unsigned kD = 8192;
  constexpr unsigned kM = 256;
  if (data.size() < 4 * kM) {
    std::fprintf(stderr, "shadow_bench: %s is too small\n", path);
    return 1;
  }
  // Stop short of the end's last longest match, as the helpers do.
  if (positions > data.size() - kM - 1) positions = data.size() - kM - 1;
  qz::platform::Stream* input = qz::platform::memory_stream(data.data(), data.size());

  qz::codec::PartialSearch search(kD, kM);
  double best[2] = {1e30, 1e30};
  Run last[2] = {};
  for (int r = 0; r < rounds; ++r) {
    for (int start = 0; start < 2; ++start) {
      if (only >= 0 && start != only) continue;
      const Run run = run_once(search, *input, data.size(), static_cast<uint64_t>(start), positions);
      if (run.seconds < best[start]) best[start] = run.seconds;
      last[start] = run;
    }
  }
  const double ns0 = best[0] * 1e9 / static_cast<double>(positions);
  const double ns1 = best[1] * 1e9 / static_cast<double>(positions);
  std::printf("positions %llu, best of %d rounds\n", static_cast<unsigned long long>(positions), rounds);
  std::printf("offset 0 (exact):  %.2f ns/position  digest %016llx\n", ns0,
              static_cast<unsigned long long>(last[0].digest));
  std::printf("offset 1 (shadow): %.2f ns/position  digest %016llx  proven %llu\n", ns1,
              static_cast<unsigned long long>(last[1].digest), static_cast<unsigned long long>(last[1].proven));
  std::printf("ratio offset 1 / offset 0: %.4f\n", ns1 / ns0);
  qz::platform::close_stream(input);
  return 0;
}

// Small hand-made archives for the driver and command-line tests: level-0
// entries of stored data, written byte by byte so that the tests do not
// depend on the adding code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/seal.h"
#include "support/qz_test.h"

namespace qz::test {

inline uint16_t crc16_arc(const std::string& data, uint16_t polynomial = 0xA001, uint16_t crc = 0) {
  for (unsigned char c : data) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ polynomial) : crc >> 1;
  }
  return crc;
}

inline void put_le(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// 1995-06-15 12:00:00 as a DOS stamp (date word high, time word low).
inline constexpr uint32_t kSomeDosTime = ((15u << 9 | 6u << 5 | 15u) << 16) | (12u << 11);

// One level-0 entry holding `data` stored ("-qz0-") under `path`.
inline std::string stored_entry(const std::string& path, const std::string& data,
                                uint32_t dos_time = kSomeDosTime, uint8_t attribute = 0x20) {
  std::string h;
  h.push_back(static_cast<char>(22 + path.size()));
  h.push_back(0);  // checksum, below
  h += "-qz0-";
  put_le(h, static_cast<uint32_t>(data.size()), 4);
  put_le(h, static_cast<uint32_t>(data.size()), 4);
  put_le(h, dos_time, 4);
  h.push_back(static_cast<char>(attribute));
  h.push_back(0);
  h.push_back(static_cast<char>(path.size()));
  h += path;
  put_le(h, crc16_arc(data), 2);
  unsigned sum = 0;
  for (size_t i = 2; i < h.size(); ++i) sum += static_cast<unsigned char>(h[i]);
  h[1] = static_cast<char>(sum & 0xFF);
  return h + data;
}

// An archive of stored entries (path, data) and the end byte.
inline std::string stored_archive(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  for (const auto& [path, data] : entries) out += stored_entry(path, data);
  out.push_back(0);
  return out;
}

// An archive of entries already made (stored_entry and the like) and the
// end byte.
inline std::string archive_of(const std::vector<std::string>& entries) {
  std::string out;
  for (const std::string& e : entries) out += e;
  out.push_back(0);
  return out;
}

// Runs in `dir`, with local time UTC.
inline RunOptions in_utc(const TempDir& dir) {
  RunOptions o;
  o.cwd = dir.path();
  o.env = {{"TZ", "UTC0"}};
  return o;
}

// Standard input that is a terminal, so that no list of names is expected.
inline RunResult run_on_terminal(const std::vector<std::string>& args, RunOptions options = {}) {
  options.tty_stdin = true;
  return run_qz_pty(args, options);
}

// A seal: eight free bytes before the mark, solved over GF(2) so that the
// four check values of the meaningful bytes all come out at the expected one.
inline std::string sealed(const std::string& body) {
  auto checks = [&](const std::string& free) {
    std::string meaningful = body + free + std::string(reinterpret_cast<const char*>(kSealMark), 6);
    uint64_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint64_t{crc16_arc(meaningful, kSealPolynomials[i])} << (16 * i);
    return v;
  };
  const std::string zero(8, '\0');
  const uint64_t base = checks(zero);
  uint64_t pivot[64] = {}, combination[64] = {};
  for (int j = 0; j < 64; ++j) {
    std::string free = zero;
    free[j / 8] = static_cast<char>(1 << (j % 8));
    uint64_t v = checks(free) ^ base, c = uint64_t{1} << j;
    for (int bit = 63; bit >= 0 && v != 0; --bit) {
      if (((v >> bit) & 1) == 0) continue;
      if (pivot[bit] == 0) {
        pivot[bit] = v;
        combination[bit] = c;
        break;
      }
      v ^= pivot[bit];
      c ^= combination[bit];
    }
  }
  uint64_t target = 0;
  for (int i = 0; i < 4; ++i) target |= uint64_t{kSealExpected} << (16 * i);
  uint64_t t = target ^ base, x = 0;
  for (int bit = 63; bit >= 0; --bit) {
    if (((t >> bit) & 1) == 0) continue;
    EXPECT_NE(pivot[bit], 0u) << "the seal's equations must be solvable";
    t ^= pivot[bit];
    x ^= combination[bit];
  }
  std::string free(8, '\0');
  for (int j = 0; j < 64; ++j) {
    if ((x >> j) & 1) free[j / 8] = static_cast<char>(free[j / 8] | (1 << (j % 8)));
  }
  EXPECT_EQ(checks(free), target);
  return body + free + std::string(reinterpret_cast<const char*>(kSealMark), 6) + std::string("\0\x1a\0", 3);
}

}  // namespace qz::test

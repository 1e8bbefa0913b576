// Inputs that are hard on the match search and on the proof of a search
// started partway in: text, small alphabets, periods around 256 and around
// the dictionary's size, runs, copies from about the dictionary's size
// back, runs near the longest match, random bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encoder_test_support.h"

namespace qz::codec::encoder_test {

struct Input {
  std::string name;
  Bytes data;
};

inline Bytes words(size_t n, uint32_t seed, unsigned vocabulary) {
  static const char* list[] = {"the ", "tree ", "leaf ", "node ", "of ", "a ", "match ", "window ",
                               "bucket ", "root ", "slot ", "pending ", "known ", "chunk ", "\n", ", "};
  std::mt19937 gen(seed);
  Bytes out;
  while (out.size() < n) {
    const char* w = list[gen() % vocabulary];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

inline Bytes small_alphabet(size_t n, uint32_t seed, unsigned letters) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>('a' + gen() % letters);
  return out;
}

inline Bytes periodic(size_t n, size_t period, uint32_t seed, unsigned mutate_one_in) {
  const Bytes unit = random_bytes(period, seed);
  std::mt19937 gen(seed + 1);
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) {
    out[i] = unit[i % period];
    if (mutate_one_in != 0 && gen() % mutate_one_in == 0) out[i] = static_cast<uint8_t>(gen());
  }
  return out;
}

inline Bytes runs(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out;
  while (out.size() < n) out.insert(out.end(), 1 + gen() % 600, static_cast<uint8_t>(gen() % 3));
  out.resize(n);
  return out;
}

// Blocks copied from about the dictionary's size back, with small changes.
inline Bytes far_copies(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out = small_alphabet(9000, seed, 6);
  while (out.size() < n) {
    const size_t back = 8185 + gen() % 12;
    const size_t length = 50 + gen() % 400;
    for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - back]);
    out.push_back(static_cast<uint8_t>(gen()));
  }
  out.resize(n);
  return out;
}

// Runs just short of, at and past the longest match, with ties that only
// the most recent candidate decides.
inline Bytes near_longest(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out;
  while (out.size() < n) {
    const uint8_t b = static_cast<uint8_t>('x' + gen() % 2);
    out.insert(out.end(), 250 + gen() % 12, b);
    const Bytes mark = small_alphabet(1 + gen() % 4, static_cast<uint32_t>(gen()), 3);
    out.insert(out.end(), mark.begin(), mark.end());
  }
  out.resize(n);
  return out;
}

inline Bytes text_with_noise(size_t n, uint32_t seed) {
  Bytes out = words(n, seed, 16);
  std::mt19937 gen(seed);
  for (size_t i = 0; i < n; i += 1 + gen() % 3000) out[i] = static_cast<uint8_t>(gen());
  return out;
}

inline std::vector<Input> adversarial_inputs() {
  std::vector<Input> out;
  out.push_back({"text", words(90000, 1, 16)});
  out.push_back({"few words", words(70000, 2, 3)});
  out.push_back({"text with noise", text_with_noise(80000, 3)});
  out.push_back({"two letters", small_alphabet(60000, 4, 2)});
  out.push_back({"four letters", small_alphabet(60000, 5, 4)});
  out.push_back({"zeros", Bytes(50000, 0)});
  out.push_back({"runs", runs(70000, 6)});
  for (size_t period : {1, 2, 3, 7, 255, 256, 257, 4096, 8191, 8192, 8193, 10000}) {
    out.push_back({"period " + std::to_string(period), periodic(60000, period, static_cast<uint32_t>(period), 0)});
    out.push_back({"mutated period " + std::to_string(period),
                   periodic(60000, period, static_cast<uint32_t>(period) + 7, 997)});
  }
  out.push_back({"copies near the dictionary's size", far_copies(80000, 8)});
  out.push_back({"runs near the longest match", near_longest(70000, 9)});
  out.push_back({"random", random_bytes(40000, 10)});
  return out;
}

}  // namespace qz::codec::encoder_test

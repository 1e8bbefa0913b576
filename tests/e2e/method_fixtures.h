// Packed data of every method of the format, made in the test process, and
// level-1 entries around it.
//
// "-qz1-", "-qz4-" and "-qz5-" come from the program's own encoder and
// "-qz2-" from the packer core.  The three methods the archiver only reads
// ("-qz3-", "-lzs-", "-lz5-") get small writers of their own here, built
// from the stream layouts alone: a greedy match search over the history the
// decoder starts from (spaces, or the "-lz5-" pattern), then the method's
// bits or bytes.  None of them shares code with the decoders, so a test that
// extracts their output checks the decoders against the layouts.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "codec/engine.h"
#include "format/header_bytes.h"
#include "block_packer.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "support/qz_test.h"

namespace qz::test::methods {

// --- Sample data ----------------------------------------------------------

// About 27 KB: more than one 16384-byte window and several dictionary
// blocks.  It opens with runs that the "-lz5-" pattern and the spaces the
// window starts with can supply, holds text, bytes of every value, a run
// long enough for the longest matches, and a stretch of noise.
inline std::string sample_data() {
  std::string d(13, '\0');
  d += std::string(13, '\1');
  d += std::string(5, '\2');
  d += std::string(20, ' ');
  for (int v = 0; v < 256; ++v) d.push_back(static_cast<char>(v));
  for (int v = 255; v >= 0; --v) d.push_back(static_cast<char>(v));
  for (int i = 0; i < 900; ++i) {
    d += "line " + std::to_string(i * 37 % 1000) + ": the quick brown fox, item " + std::to_string(i % 17) + "\n";
  }
  d += std::string(700, 'z');
  uint32_t x = 2463534242u;
  for (int i = 0; i < 1500; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    d.push_back(static_cast<char>(x));
  }
  for (int i = 0; i < 300; ++i) d += "tail " + std::to_string(i) + " of the sample\n";
  return d;
}

// --- A greedy match search over a starting history ------------------------

struct Item {
  bool literal;
  uint8_t byte;       // literal
  unsigned length;    // match
  unsigned distance;  // match: 1 = the byte just before
};

struct MatchLimits {
  unsigned min_length;
  unsigned max_length;
  unsigned max_distance;
};

// Literals and matches that rebuild `data` when the bytes before the first
// one are `history` (its last byte at distance 1).  Matches may overlap the
// bytes they produce, as the decoders copy one byte at a time.
inline std::vector<Item> parse(const std::string& data, const std::string& history, const MatchLimits& limits) {
  const std::string all = history + data;
  const size_t start = history.size();
  const unsigned key_length = limits.min_length;
  auto key_at = [&](size_t i) {
    uint32_t k = 0;
    for (unsigned j = 0; j < key_length; ++j) k = k << 8 | static_cast<uint8_t>(all[i + j]);
    return k;
  };
  std::unordered_map<uint32_t, std::vector<uint32_t>> chains;
  auto remember = [&](size_t i) {
    if (i + key_length <= all.size()) chains[key_at(i)].push_back(static_cast<uint32_t>(i));
  };
  for (size_t i = 0; i < start; ++i) remember(i);

  std::vector<Item> items;
  size_t i = start;
  while (i < all.size()) {
    unsigned best_length = 0;
    size_t best_from = 0;
    if (i + key_length <= all.size()) {
      auto found = chains.find(key_at(i));
      if (found != chains.end()) {
        const std::vector<uint32_t>& chain = found->second;
        int tries = 1024;
        for (auto it = chain.rbegin(); it != chain.rend() && tries-- > 0; ++it) {
          const size_t from = *it;
          if (i - from > limits.max_distance) break;
          unsigned n = 0;
          while (n < limits.max_length && i + n < all.size() && all[from + n] == all[i + n]) ++n;
          if (n > best_length) {
            best_length = n;
            best_from = from;
          }
        }
      }
    }
    if (best_length >= limits.min_length) {
      items.push_back({false, 0, best_length, static_cast<unsigned>(i - best_from)});
      for (unsigned k = 0; k < best_length; ++k) remember(i + k);
      i += best_length;
    } else {
      items.push_back({true, static_cast<uint8_t>(all[i]), 0, 0});
      remember(i);
      ++i;
    }
  }
  return items;
}

// Most significant bit first; the last byte is padded with zero bits.
class BitWriter {
 public:
  void put(unsigned count, uint32_t value) {
    for (int b = static_cast<int>(count) - 1; b >= 0; --b) {
      acc_ = static_cast<uint8_t>(acc_ << 1 | ((value >> b) & 1u));
      if (++used_ == 8) {
        bytes_.push_back(acc_);
        acc_ = 0;
        used_ = 0;
      }
    }
  }
  Bytes finish() {
    if (used_ != 0) bytes_.push_back(static_cast<uint8_t>(acc_ << (8 - used_)));
    used_ = 0;
    acc_ = 0;
    return bytes_;
  }

 private:
  Bytes bytes_;
  uint8_t acc_ = 0;
  unsigned used_ = 0;
};

// --- "-lzs-": flag bit, literal byte or 11-bit ring position + 4-bit length

inline Bytes encode_lzs(const std::string& data) {
  // The ring of 2048 bytes is written from 2048 - 17 on; the window starts
  // as spaces, so every earlier position holds a space.
  const std::vector<Item> items = parse(data, std::string(2048, ' '), {2, 17, 2048});
  BitWriter w;
  size_t at = 0;  // output index of the item's first byte
  for (const Item& it : items) {
    if (it.literal) {
      w.put(1, 1);
      w.put(8, it.byte);
      ++at;
      continue;
    }
    const uint32_t ring_position = static_cast<uint32_t>(2048 - 17 + at - it.distance) % 2048;
    w.put(1, 0);
    w.put(11, ring_position);
    w.put(4, it.length - 2);
    at += it.length;
  }
  return w.finish();
}

// --- "-lz5-": a flag byte (least significant bit first, 1 = literal) before
// each eight items; a match is two bytes of 12-bit ring position and 4-bit
// length.

// The 4096 - 18 bytes that precede the first output byte.
inline std::string lz5_pattern() {
  std::string p;
  for (int v = 0; v < 256; ++v) p += std::string(13, static_cast<char>(v));
  for (int v = 0; v < 256; ++v) p.push_back(static_cast<char>(v));
  for (int v = 255; v >= 0; --v) p.push_back(static_cast<char>(v));
  p += std::string(128, '\0');
  p += std::string(110, ' ');
  return p;
}

inline Bytes encode_lz5(const std::string& data) {
  const std::vector<Item> items = parse(data, std::string(18, ' ') + lz5_pattern(), {3, 18, 4096});
  Bytes out;
  size_t at = 0;
  for (size_t first = 0; first < items.size(); first += 8) {
    const size_t flag_at = out.size();
    out.push_back(0);
    for (size_t k = 0; k < 8 && first + k < items.size(); ++k) {
      const Item& it = items[first + k];
      if (it.literal) {
        out[flag_at] = static_cast<uint8_t>(out[flag_at] | 1u << k);
        out.push_back(it.byte);
        ++at;
        continue;
      }
      const uint32_t ring_position = static_cast<uint32_t>(4096 - 18 + at - it.distance) % 4096;
      out.push_back(static_cast<uint8_t>(ring_position));
      out.push_back(static_cast<uint8_t>((ring_position >> 8) << 4 | (it.length - 3)));
      at += it.length;
    }
  }
  return out;
}

// --- "-qz3-": blocks of static Huffman codes ----------------------------

// Code lengths (at most `longest`) for `frequency.size()` symbols that fill
// the code space exactly: leaves are split from a one-leaf tree, first
// along a chain to make a few long codes, then always the shallowest leaf;
// the shortest lengths go to the most frequent symbols.
inline std::vector<unsigned> complete_lengths(const std::vector<uint32_t>& frequency, unsigned longest) {
  const size_t n = frequency.size();
  std::vector<unsigned> leaves{0};
  while (leaves.size() < n && leaves.back() + 1 < longest) {  // the chain
    const unsigned deepest = leaves.back();
    leaves.back() = deepest + 1;
    leaves.push_back(deepest + 1);
  }
  while (leaves.size() < n) {
    auto shallowest = std::min_element(leaves.begin(), leaves.end());
    ++*shallowest;
    leaves.push_back(*shallowest);
  }
  std::sort(leaves.begin(), leaves.end());
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return frequency[a] > frequency[b]; });
  std::vector<unsigned> lengths(n);
  for (size_t k = 0; k < n; ++k) lengths[order[k]] = leaves[k];
  return lengths;
}

// Canonical codes in a 16-bit left-aligned space: by length, then symbol.
inline std::vector<uint16_t> canonical_codes(const std::vector<unsigned>& lengths) {
  uint32_t count[18] = {};
  for (unsigned l : lengths) ++count[l];
  uint32_t start[18] = {};
  for (unsigned l = 1; l < 17; ++l) start[l + 1] = start[l] + (count[l] << (16 - l));
  std::vector<uint16_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s) {
    if (lengths[s] == 0) continue;
    codes[s] = static_cast<uint16_t>(start[lengths[s]]);
    start[lengths[s]] += 1u << (16 - lengths[s]);
  }
  return codes;
}

// The fixed position code: length 2 at first, one longer at each symbol of
// the list (a symbol listed twice raises it twice).
inline void fixed_position_code(std::vector<unsigned>& lengths, std::vector<uint16_t>& codes) {
  const unsigned steps[] = {1, 1, 3, 6, 13, 31, 78};
  lengths.assign(128, 0);
  codes.assign(128, 0);
  unsigned length = 2;
  uint32_t weight = 1u << 14;
  uint32_t code = 0;
  size_t next = 0;
  for (unsigned j = 0; j < 128; ++j) {
    while (next < 7 && steps[next] == j) {
      ++length;
      weight >>= 1;
      ++next;
    }
    lengths[j] = length;
    codes[j] = static_cast<uint16_t>(code);
    code += weight;
  }
}

// Two blocks: the first takes its positions from the fixed code, the second
// sends a position code of its own.
inline Bytes encode_qz3(const std::string& data) {
  const std::vector<Item> items = parse(data, std::string(8192, ' '), {3, 256, 8192});
  auto symbol_of = [](const Item& it) -> unsigned { return it.literal ? it.byte : std::min(it.length + 253, 285u); };
  BitWriter w;
  const size_t half = items.size() / 2;
  const size_t bounds[3] = {0, half, items.size()};
  for (int block = 0; block < 2; ++block) {
    const size_t from = bounds[block];
    const size_t to = bounds[block + 1];
    std::vector<uint32_t> symbol_frequency(286, 0);
    std::vector<uint32_t> position_frequency(128, 0);
    for (size_t k = from; k < to; ++k) {
      ++symbol_frequency[symbol_of(items[k])];
      if (!items[k].literal) ++position_frequency[(items[k].distance - 1) >> 6];
    }
    const std::vector<unsigned> symbol_lengths = complete_lengths(symbol_frequency, 16);
    const std::vector<uint16_t> symbol_codes = canonical_codes(symbol_lengths);
    std::vector<unsigned> position_lengths;
    std::vector<uint16_t> position_codes;
    if (block == 0) {
      fixed_position_code(position_lengths, position_codes);
    } else {
      position_lengths = complete_lengths(position_frequency, 15);  // 4-bit fields
      position_codes = canonical_codes(position_lengths);
    }

    w.put(16, static_cast<uint32_t>(to - from));
    for (unsigned l : symbol_lengths) {
      if (l == 0) {
        w.put(1, 0);
      } else {
        w.put(1, 1);
        w.put(4, l - 1);
      }
    }
    if (block == 0) {
      w.put(1, 0);
    } else {
      w.put(1, 1);
      for (unsigned l : position_lengths) w.put(4, l);
    }
    for (size_t k = from; k < to; ++k) {
      const Item& it = items[k];
      const unsigned s = symbol_of(it);
      w.put(symbol_lengths[s], symbol_codes[s] >> (16 - symbol_lengths[s]));
      if (it.literal) continue;
      if (s == 285) w.put(8, it.length - 32);
      const unsigned position = it.distance - 1;
      const unsigned high = position >> 6;
      w.put(position_lengths[high], position_codes[high] >> (16 - position_lengths[high]));
      w.put(6, position & 63);
    }
  }
  return w.finish();
}

// --- The program's encoder and the packer ---------------------------------

// Runs encode_job for `requested` (1 or 5) with the largest free block the
// platform reports capped at `free_block` (0: ample); returns the method
// the set-up chose and the packed bytes.
inline std::pair<int, Bytes> encode_with_engine(const std::string& data, int requested, size_t free_block) {
  TempDir dir;
  platform::set_largest_free_block_for_tests(free_block);
  codec::Engine engine;
  const int method = engine.prepare_encoder(requested);
  platform::Stream* in = platform::memory_stream(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  platform::Stream* out = platform::create_stream((dir / "packed").c_str(), 0x20);
  EXPECT_NE(in, nullptr);
  EXPECT_NE(out, nullptr);
  codec::CoderJob job;
  job.input = in;
  job.output = out;
  job.original_size = static_cast<uint32_t>(data.size());
  codec::encode_job(engine, job);
  EXPECT_LT(job.packed_size, job.original_size) << "the sample must compress";
  EXPECT_EQ(platform::close_stream(out), 0);
  platform::close_stream(in);
  platform::set_largest_free_block_for_tests(0);
  const std::string packed = dir.read("packed");
  return {method, Bytes(packed.begin(), packed.end())};
}

// --- Entries ----------------------------------------------------------------

struct MethodEntry {
  std::string method;  // identifier in the header
  std::string name;    // stored name
  Bytes packed;
  uint32_t dos_stamp;
};

// 1995-06-15 12:00:00 plus `minutes`, as a DOS stamp.
inline uint32_t dos_stamp_at(unsigned minutes) {
  const unsigned hour = 12 + minutes / 60;
  const unsigned minute = minutes % 60;
  return ((15u << 9 | 6u << 5 | 15u) << 16) | (hour << 11 | minute << 5);
}
// The same moment in seconds since 1970 (UTC).
inline int64_t seconds_at(unsigned minutes) { return 803217600 + 60 * static_cast<int64_t>(minutes); }

inline uint16_t crc_of(const std::string& data) {
  return crc16(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

// A level-1 entry: header with the CRC of `original`, then the packed data.
inline std::string level1_entry(const MethodEntry& e, const std::string& original) {
  Fields f;
  f.method = e.method;
  f.packed = static_cast<uint32_t>(e.packed.size());
  f.original = static_cast<uint32_t>(original.size());
  f.stamp = e.dos_stamp;
  f.crc = crc_of(original);
  const Bytes h = level1(e.name, {}, f);
  return std::string(h.begin(), h.end()) + std::string(e.packed.begin(), e.packed.end());
}

// One entry of every method, in method-number order, with an unknown
// identifier between "-qz5-" and "-lzs-".  Every entry holds `original`.
inline std::vector<MethodEntry> every_method(const std::string& original) {
  const Bytes stored(original.begin(), original.end());
  const auto [m1, qz1] = encode_with_engine(original, 1, 0);
  const auto [m4, qz4] = encode_with_engine(original, 5, 1000);
  const auto [m5, qz5] = encode_with_engine(original, 5, 0);
  EXPECT_EQ(m1, 1);
  EXPECT_EQ(m4, 4);
  EXPECT_EQ(m5, 5);
  const std::vector<uint8_t> qz2 = packer::pack_qz2(stored);
  std::vector<MethodEntry> entries = {
      {"-qz0-", "M0.TXT", stored, 0},
      {"-qz1-", "M1.TXT", qz1, 0},
      {"-qz2-", "M2.TXT", qz2, 0},
      {"-qz3-", "M3.TXT", encode_qz3(original), 0},
      {"-qz4-", "M4.TXT", qz4, 0},
      {"-qz5-", "M5.TXT", qz5, 0},
      {"-qz9-", "M9.TXT", stored, 0},
      {"-lzs-", "LZS.TXT", encode_lzs(original), 0},
      {"-lz5-", "LZ5.TXT", encode_lz5(original), 0},
      {"-lz4-", "LZ4.TXT", stored, 0},
  };
  for (size_t k = 0; k < entries.size(); ++k) entries[k].dos_stamp = dos_stamp_at(static_cast<unsigned>(k));
  return entries;
}

inline std::string archive_of(const std::vector<MethodEntry>& entries, const std::string& original) {
  std::string out;
  for (const MethodEntry& e : entries) out += level1_entry(e, original);
  out.push_back('\0');
  return out;
}

}  // namespace qz::test::methods

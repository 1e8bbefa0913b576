// A small model of the encoders, written from their rules alone and sharing
// nothing with src/codec: the lazy parse over a brute-force match search,
// the adaptive Huffman trees of "-qz1-" and "-qz2-" (with their rebuilds
// and the growing position tree), and the static Huffman block writer of
// "-qz5-" and "-qz4-".  Slow and plain on purpose; the tests compare the
// engine's bytes with the model's, and decode the model's streams with the
// engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "decoder_test_support.h"  // its bit writer only

namespace qz::codec::model {

using Bytes = std::vector<uint8_t>;

// Bits, most significant first, into bytes; the last byte padded with 0.
class BitSink {
 public:
  void put(uint32_t value, int n) { bits_.put(value, n); }
  // The top n bits of a left-aligned 16-bit code.
  void put_code(uint16_t code, int n) { bits_.put(static_cast<uint32_t>(code) >> (16 - n), n); }
  Bytes finish() const { return bits_.bytes(); }

 private:
  test::BitWriter bits_;
};

// One decision of the parse: a literal (length 0) or a match.
struct Item {
  unsigned length = 0;
  unsigned distance = 0;  // 1 to the dictionary size
  uint8_t byte = 0;
  bool operator==(const Item&) const = default;
};

inline Item literal(uint8_t byte) { return {0, 0, byte}; }
inline Item match(unsigned length, unsigned distance) { return {length, distance, 0}; }

struct Parse {
  std::vector<Item> items;
  // A sent match had more than one earlier string of its length: the
  // position the engine sends is then its own choice, not a rule.
  bool ambiguous = false;
};

// The longest earlier match at p: strings starting 1 to D - 1 bytes back,
// lengths of 3 or more, at most M and at most the bytes left.
struct Found {
  unsigned length = 0;
  unsigned distance = 0;
  int candidates = 0;
};

inline Found longest_match(const Bytes& data, size_t p, unsigned D, unsigned M,
                           const std::map<uint32_t, std::vector<size_t>>& starts) {
  Found best;
  const size_t left = data.size() - p;
  if (left < 3) return best;
  const unsigned limit = static_cast<unsigned>(left < M ? left : M);
  const uint32_t key = uint32_t{data[p]} << 16 | uint32_t{data[p + 1]} << 8 | data[p + 2];
  auto it = starts.find(key);
  if (it == starts.end()) return best;
  for (size_t s : it->second) {
    if (s >= p) break;
    if (p - s > D - 1) continue;
    unsigned n = 0;
    while (n < limit && data[s + n] == data[p + n]) ++n;
    if (n > best.length) {
      best = {n, static_cast<unsigned>(p - s), 1};
    } else if (n == best.length) {
      ++best.candidates;
    }
  }
  return best;
}

// The lazy parse: a match found at one position is sent only when it is at
// least 3 bytes long and the match found one position later is not longer;
// after a sent match the search goes on just behind it.
inline Parse lazy_parse(const Bytes& data, unsigned D, unsigned M) {
  std::map<uint32_t, std::vector<size_t>> starts;
  for (size_t p = 0; p + 2 < data.size(); ++p) {
    starts[uint32_t{data[p]} << 16 | uint32_t{data[p + 1]} << 8 | data[p + 2]].push_back(p);
  }
  Parse out;
  const size_t n = data.size();
  auto at = [&](size_t p) { return p < n ? longest_match(data, p, D, M, starts) : Found{}; };
  size_t c = 0;
  Found current = at(0);
  while (c < n) {
    const Found previous = current;
    ++c;
    current = at(c);
    if (current.length > previous.length || previous.length < 3) {
      out.items.push_back(literal(data[c - 1]));
      continue;
    }
    out.items.push_back(match(previous.length, previous.distance));
    if (previous.candidates > 1) out.ambiguous = true;
    c += previous.length - 1;
    current = at(c);
  }
  return out;
}

// --- The adaptive trees ----------------------------------------------------

class AdaptiveTrees {
 public:
  static constexpr int kSymbolBound = 314;
  static constexpr int kPositionRoot = 628;
  static constexpr int kSlots = 884;

  // Method 1: n = 314, longest match 60; method 2: n = 286, 256, and the
  // position tree.
  explicit AdaptiveTrees(int n, int max_match) : n_(n) {
    escape_ = n >= max_match + 254 ? 512 : n - 1;
    for (int i = 0; i < 628; ++i) {
      stack_[i] = static_cast<uint16_t>(i);
      block_[i] = 0;
    }
    for (int i = 0; i < n; ++i) {
      const int j = 2 * n - 2 - i;
      freq_[j] = 1;
      child_[j] = static_cast<int16_t>(~i);
      leaf_[i] = static_cast<uint16_t>(j);
      block_[j] = 1;
    }
    cursor_ = 2;
    leader_[1] = static_cast<uint16_t>(n - 1);
    int i = 2 * n - 2;
    for (int j = n - 2; j >= 0; --j, i -= 2) {
      freq_[j] = static_cast<uint16_t>(freq_[i] + freq_[i - 1]);
      child_[j] = static_cast<int16_t>(i);
      parent_[i] = parent_[i - 1] = static_cast<uint16_t>(j);
      block_[j] = freq_[j] == freq_[j + 1] ? block_[j + 1] : take();
      leader_[block_[j]] = static_cast<uint16_t>(j);
    }
  }

  int escape() const { return escape_; }
  int symbol_rebuilds() const { return symbol_rebuilds_; }
  int position_rebuilds() const { return position_rebuilds_; }

  void start_position_tree() {
    freq_[kPositionRoot] = 1;
    child_[kPositionRoot] = static_cast<int16_t>(~kSymbolBound);
    leaf_[kSymbolBound] = kPositionRoot;
    block_[kPositionRoot] = take();
    leader_[block_[kPositionRoot]] = kPositionRoot;
    newest_ = kPositionRoot;
    total_ = 0;
  }

  // The code of a symbol (or of 314 + a position symbol), root first.
  std::vector<int> path_of(int value, int root) const {
    std::vector<int> bits;
    for (int s = leaf_[value]; s != root; s = parent_[s]) bits.insert(bits.begin(), s & 1);
    return bits;
  }

  void update_symbol(int s) {
    if (freq_[0] == 0x8000) {
      rebuild(0, 2 * n_ - 1);
      ++symbol_rebuilds_;
    }
    ++freq_[0];
    int p = leaf_[s];
    do {
      p = increment(p);
    } while (p != 0);
  }

  void update_position(int p) {
    if (total_ == 32768) {
      rebuild(kPositionRoot, newest_ + 1);
      ++position_rebuilds_;
      total_ = freq_[kPositionRoot];
      freq_[kPositionRoot] = 65535;
    }
    for (int slot = leaf_[kSymbolBound + p]; slot != kPositionRoot;) slot = increment(slot);
    ++total_;
  }

  void grow_position_tree(int p) {
    const int m = newest_, r = m + 1, q = m + 2;
    child_[r] = child_[m];
    leaf_[~child_[r]] = static_cast<uint16_t>(r);
    freq_[r] = freq_[m];
    block_[r] = block_[m];
    child_[q] = static_cast<int16_t>(~(kSymbolBound + p));
    freq_[q] = 0;
    child_[m] = static_cast<int16_t>(q);
    parent_[r] = parent_[q] = static_cast<uint16_t>(m);
    if (m == kPositionRoot) {
      freq_[m] = 65535;
      ++leader_[block_[m]];
    }
    newest_ = q;
    leaf_[kSymbolBound + p] = static_cast<uint16_t>(q);
    block_[q] = take();
    leader_[block_[q]] = static_cast<uint16_t>(q);
    update_position(p);
  }

 private:
  uint16_t take() { return stack_[cursor_++]; }
  void release(uint16_t b) { stack_[--cursor_] = b; }

  void fix_links(int slot) {
    const int v = child_[slot];
    if (v >= 0) {
      parent_[v] = parent_[v - 1] = static_cast<uint16_t>(slot);
    } else {
      leaf_[~v] = static_cast<uint16_t>(slot);
    }
  }

  int increment(int p) {
    const uint16_t b = block_[p];
    const int q = leader_[b];
    if (q != p) {
      std::swap(child_[p], child_[q]);
      fix_links(p);
      fix_links(q);
      p = q;
    } else if (block_[p + 1] != b) {
      ++freq_[p];
      if (freq_[p] == freq_[p - 1]) {
        release(b);
        block_[p] = block_[p - 1];
      }
      return parent_[p];
    }
    ++leader_[b];
    ++freq_[p];
    if (freq_[p] == freq_[p - 1]) {
      block_[p] = block_[p - 1];
    } else {
      block_[p] = take();
      leader_[block_[p]] = static_cast<uint16_t>(p);
    }
    return parent_[p];
  }

  void rebuild(int start, int end) {
    int j = start;
    for (int i = start; i < end; ++i) {
      if (leader_[block_[i]] == i) release(block_[i]);
      if (child_[i] < 0) {
        freq_[j] = static_cast<uint16_t>((freq_[i] + 1u) / 2);
        child_[j] = child_[i];
        ++j;
      }
    }
    --j;
    int i = end - 1, l = end - 2;
    while (i >= start) {
      while (i >= l) {
        freq_[i] = freq_[j];
        child_[i] = child_[j];
        --i;
        --j;
      }
      const uint16_t f = static_cast<uint16_t>(freq_[l] + freq_[l + 1]);
      int k = start;
      while (freq_[k] > f) ++k;
      while (j >= k) {
        freq_[i] = freq_[j];
        child_[i] = child_[j];
        --i;
        --j;
      }
      freq_[i] = f;
      child_[i] = static_cast<int16_t>(l + 1);
      --i;
      l -= 2;
    }
    uint16_t running = 0, current = 0;
    for (int s = start; s < end; ++s) {
      fix_links(s);
      if (s == start || freq_[s] != running) {
        current = take();
        leader_[current] = static_cast<uint16_t>(s);
        running = freq_[s];
      }
      block_[s] = current;
    }
  }

  int n_;
  int escape_;
  int16_t child_[kSlots] = {};
  uint16_t parent_[kSlots] = {};
  uint16_t freq_[kSlots] = {};
  uint16_t block_[kSlots] = {};
  uint16_t leader_[kSlots] = {};
  uint16_t leaf_[kSymbolBound + 128] = {};
  uint16_t stack_[kSlots] = {};
  int cursor_ = 0;
  int newest_ = kPositionRoot;
  uint32_t total_ = 0;
  int symbol_rebuilds_ = 0;
  int position_rebuilds_ = 0;
};

// The fixed position code of "-qz1-": lengths 3, then one longer at the
// symbols 1, 4, 12, 24 and 48; canonical codes in order.
struct FixedCode {
  int length[64];
  uint16_t code[64];
  FixedCode() {
    const int steps[] = {1, 4, 12, 24, 48, 0};
    int L = 3, step = 0;
    uint32_t weight = 1u << 13, value = 0;
    for (int j = 0; j < 64; ++j) {
      while (steps[step] == j && j != 0) {
        ++L;
        weight >>= 1;
        ++step;
      }
      length[j] = L;
      code[j] = static_cast<uint16_t>(value);
      value += weight;
    }
  }
};

inline void put_path(BitSink& out, const std::vector<int>& bits) {
  for (int b : bits) out.put(static_cast<uint32_t>(b), 1);
}

// "-qz1-": symbols through the adaptive tree, positions (distance - 1) as
// the fixed code of their top 6 bits and 6 plain low bits.
struct Rebuilds {
  int symbol = 0;
  int position = 0;
};

inline Bytes encode_qz1(const std::vector<Item>& items, Rebuilds* seen = nullptr) {
  AdaptiveTrees trees(314, 60);
  const FixedCode fixed;
  BitSink out;
  for (const Item& it : items) {
    const int symbol = it.length == 0 ? it.byte : static_cast<int>(it.length + 253);
    put_path(out, trees.path_of(symbol, 0));
    trees.update_symbol(symbol);
    if (it.length != 0) {
      const unsigned position = it.distance - 1;
      out.put_code(fixed.code[position >> 6], fixed.length[position >> 6]);
      out.put(position & 63, 6);
    }
  }
  if (seen != nullptr) *seen = {trees.symbol_rebuilds(), trees.position_rebuilds()};
  return out.finish();
}

// "-qz2-": lengths from 32 on as the escape symbol and 8 bits; positions
// through a tree that gains a symbol for every 64 bytes of output.
inline Bytes encode_qz2(const std::vector<Item>& items, Rebuilds* seen = nullptr) {
  AdaptiveTrees trees(286, 256);
  trees.start_position_tree();
  BitSink out;
  uint32_t produced = 0, growth = 64;
  for (const Item& it : items) {
    const int symbol = it.length == 0 ? it.byte : static_cast<int>(it.length + 253);
    const int sent = symbol >= trees.escape() ? trees.escape() : symbol;
    put_path(out, trees.path_of(sent, 0));
    trees.update_symbol(sent);
    if (sent == trees.escape()) out.put(static_cast<uint32_t>(symbol - sent), 8);
    if (it.length == 0) {
      ++produced;
      continue;
    }
    while (growth < 65536 && produced > growth) {
      trees.grow_position_tree(static_cast<int>(growth / 64));
      growth += 64;
      if (growth >= 8192) growth = 0xFFFFFFFFu;
    }
    const unsigned position = it.distance - 1;
    const int p = static_cast<int>(position >> 6);
    put_path(out, trees.path_of(AdaptiveTrees::kSymbolBound + p, AdaptiveTrees::kPositionRoot));
    trees.update_position(p);
    out.put(position & 63, 6);
    produced += it.length;
  }
  if (seen != nullptr) *seen = {trees.symbol_rebuilds(), trees.position_rebuilds()};
  return out.finish();
}

// --- The static Huffman block writer ---------------------------------------

struct Code {
  std::vector<int> length;
  std::vector<uint16_t> code;
  int root = 0;  // a node number (n or more), or the one symbol that occurs
};

// The code of a block's frequencies: a heap merge with the left child
// winning ties, depths capped at 16, lengths handed out least frequent
// first, canonical codes in symbol order.
inline Code build_code(const std::vector<unsigned>& frequencies) {
  const int n = static_cast<int>(frequencies.size());
  Code c;
  c.length.assign(n, 0);
  c.code.assign(n, 0);
  std::vector<unsigned> freq(frequencies);
  freq.resize(2 * n);
  std::vector<int> heap{0};
  for (int s = 0; s < n; ++s) {
    if (freq[s] != 0) heap.push_back(s);
  }
  int size = static_cast<int>(heap.size()) - 1;
  if (size < 2) {
    c.root = size == 1 ? heap[1] : 0;
    return c;
  }
  auto sift = [&](int i) {
    const int element = heap[i];
    while (2 * i <= size) {
      int child = 2 * i;
      if (child < size && freq[heap[child + 1]] < freq[heap[child]]) ++child;
      if (freq[element] <= freq[heap[child]]) break;
      heap[i] = heap[child];
      i = child;
    }
    heap[i] = element;
  };
  for (int i = size / 2; i >= 1; --i) sift(i);
  std::vector<int> first(2 * n), second(2 * n), order;
  int k = n;
  while (size >= 2) {
    const int a = heap[1];
    if (a < n) order.push_back(a);
    heap[1] = heap[size--];
    sift(1);
    const int b = heap[1];
    if (b < n) order.push_back(b);
    freq[k] = freq[a] + freq[b];
    first[k] = a;
    second[k] = b;
    heap[1] = k;
    sift(1);
    ++k;
  }
  c.root = k - 1;
  unsigned count[17] = {};
  std::vector<std::pair<int, int>> walk{{c.root, 0}};
  while (!walk.empty()) {
    auto [node, depth] = walk.back();
    walk.pop_back();
    if (node < n) {
      ++count[depth > 16 ? 16 : depth];
    } else {
      walk.push_back({first[node], depth + 1});
      walk.push_back({second[node], depth + 1});
    }
  }
  uint16_t sum = 0;
  for (int L = 1; L <= 16; ++L) sum = static_cast<uint16_t>(sum + (count[L] << (16 - L)));
  if (sum != 0) {
    const unsigned excess = sum;
    count[16] -= excess;
    for (unsigned e = 0; e < excess; ++e) {
      int L = 15;
      while (count[L] == 0) --L;
      --count[L];
      count[L + 1] += 2;
    }
  }
  size_t at = 0;
  for (int L = 16; L >= 1; --L) {
    for (unsigned m = 0; m < count[L]; ++m) c.length[order[at++]] = L;
  }
  uint32_t start[18] = {};
  for (int L = 1; L <= 16; ++L) start[L + 1] = start[L] + (count[L] << (16 - L));
  for (int s = 0; s < n; ++s) {
    if (c.length[s] != 0) {
      c.code[s] = static_cast<uint16_t>(start[c.length[s]]);
      start[c.length[s]] += 1u << (16 - c.length[s]);
    }
  }
  return c;
}

inline int used_lengths(const std::vector<int>& lengths) {
  int n = static_cast<int>(lengths.size());
  while (n > 0 && lengths[n - 1] == 0) --n;
  return n;
}

inline void put_short_lengths(BitSink& out, const std::vector<int>& lengths, int width, int zero_run_after) {
  const int n = used_lengths(lengths);
  out.put(static_cast<uint32_t>(n), width);
  for (int i = 0; i < n;) {
    const int L = lengths[i++];
    if (L <= 6) {
      out.put(static_cast<uint32_t>(L), 3);
    } else {
      out.put(0xFFFEu & ((1u << (L - 3)) - 1), L - 3);
    }
    if (i == zero_run_after) {
      int z = 0;
      while (i + z < 6 && i + z < static_cast<int>(lengths.size()) && lengths[i + z] == 0) ++z;
      out.put(static_cast<uint32_t>(z), 2);
      i += z;
    }
  }
}

// Runs of zero lengths among the symbol lengths, as pre-code symbols (with
// their extra bits): 0 for one zero, 1 and 4 bits for 3 to 18, 2 and 9 bits
// for 20 or more; 19 is 0 then 1 with 15.
struct PreItem {
  int symbol;
  int extra_bits;
  unsigned extra;
};

inline std::vector<PreItem> pre_items(const std::vector<int>& lengths) {
  std::vector<PreItem> items;
  const int n = used_lengths(lengths);
  for (int i = 0; i < n;) {
    if (lengths[i] != 0) {
      items.push_back({lengths[i] + 2, 0, 0});
      ++i;
      continue;
    }
    int z = 0;
    while (i + z < n && lengths[i + z] == 0) ++z;
    i += z;
    if (z <= 2) {
      for (int k = 0; k < z; ++k) items.push_back({0, 0, 0});
    } else if (z <= 18) {
      items.push_back({1, 4, static_cast<unsigned>(z - 3)});
    } else if (z == 19) {
      items.push_back({0, 0, 0});
      items.push_back({1, 4, 15});
    } else {
      items.push_back({2, 9, static_cast<unsigned>(z - 20)});
    }
  }
  return items;
}

inline int position_class(unsigned position) {
  int j = 0;
  while (position >> j) ++j;
  return j;
}

inline void put_block(BitSink& out, const std::vector<Item>& items) {
  std::vector<unsigned> symbol_freq(510), position_freq(14);
  for (const Item& it : items) {
    if (it.length == 0) {
      ++symbol_freq[it.byte];
    } else {
      ++symbol_freq[it.length + 253];
      ++position_freq[position_class(it.distance - 1)];
    }
  }
  const Code symbols = build_code(symbol_freq);
  out.put(static_cast<uint32_t>(items.size()), 16);
  if (symbols.root >= 510) {
    const std::vector<PreItem> pre = pre_items(symbols.length);
    std::vector<unsigned> pre_freq(19);
    for (const PreItem& p : pre) ++pre_freq[p.symbol];
    const Code precode = build_code(pre_freq);
    if (precode.root >= 19) {
      put_short_lengths(out, precode.length, 5, 3);
    } else {
      out.put(static_cast<uint32_t>(precode.root), 10);
    }
    out.put(static_cast<uint32_t>(used_lengths(symbols.length)), 9);
    for (const PreItem& p : pre) {
      if (precode.length[p.symbol] != 0) out.put_code(precode.code[p.symbol], precode.length[p.symbol]);
      if (p.extra_bits != 0) out.put(p.extra, p.extra_bits);
    }
  } else {
    out.put(0, 14);
    out.put(static_cast<uint32_t>(symbols.root), 14);
  }
  const Code positions = build_code(position_freq);
  if (positions.root >= 14) {
    put_short_lengths(out, positions.length, 4, -1);
  } else {
    out.put(static_cast<uint32_t>(positions.root), 8);
  }
  for (const Item& it : items) {
    const int symbol = it.length == 0 ? it.byte : static_cast<int>(it.length + 253);
    if (symbols.length[symbol] != 0) out.put_code(symbols.code[symbol], symbols.length[symbol]);
    if (it.length == 0) continue;
    const unsigned position = it.distance - 1;
    const int j = position_class(position);
    if (positions.length[j] != 0) out.put_code(positions.code[j], positions.length[j]);
    if (j >= 2) out.put(position & ((1u << (j - 1)) - 1), j - 1);
  }
}

// "-qz5-" and "-qz4-": items buffered in groups of eight behind a flag
// byte (a literal takes 1 byte, a match 3); a group that would begin at the
// fill limit first sends the buffered block.
inline Bytes encode_static(const std::vector<Item>& items, size_t fill_limit) {
  BitSink out;
  std::vector<Item> block;
  size_t used = 0;
  for (const Item& it : items) {
    if (block.size() % 8 == 0) {
      if (used >= fill_limit) {
        put_block(out, block);
        block.clear();
        used = 0;
      }
      ++used;
    }
    used += it.length == 0 ? 1 : 3;
    block.push_back(it);
  }
  put_block(out, block);
  return out.finish();
}

}  // namespace qz::codec::model

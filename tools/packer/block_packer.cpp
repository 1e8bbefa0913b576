#include "block_packer.h"

#include <cstdio>
#include <memory>

#include "codec/adaptive.h"

namespace qz::packer {
namespace {

constexpr int kSymbols = 286;
constexpr int kEscape = 285;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
constexpr uint32_t kDictionary = 8192;  // 13 dictionary bits
constexpr int kDictionaryBits = 13;
constexpr int kHashBits = 13;
constexpr int kChainLimit = 1024;  // the inputs are small; search deep
constexpr size_t kMaxOriginal = 0xFFFF;
constexpr size_t kMaxPacked = 4096;  // a job from memory reads at most this

class BitSink {
 public:
  // Appends the low `n` bits of `bits`, the highest first.
  void put(uint32_t bits, int n) {
    for (int k = n - 1; k >= 0; --k) {
      byte_ = static_cast<uint8_t>((byte_ << 1) | ((bits >> k) & 1));
      if (++filled_ == 8) {
        out_.push_back(byte_);
        byte_ = 0;
        filled_ = 0;
      }
    }
  }
  std::vector<uint8_t> finish() {
    if (filled_ != 0) out_.push_back(static_cast<uint8_t>(byte_ << (8 - filled_)));
    filled_ = 0;
    return std::move(out_);
  }

 private:
  std::vector<uint8_t> out_;
  uint8_t byte_ = 0;
  int filled_ = 0;
};

struct Match {
  int length = 0;
  uint32_t distance = 0;
};

// Hash chains over the whole input; matches reach back at most one
// dictionary and never before the first byte.
class MatchFinder {
 public:
  explicit MatchFinder(const std::vector<uint8_t>& data)
      : data_(data), head_(1u << kHashBits, -1), previous_(data.size(), -1) {}

  // Enters every position up to (not including) `end` into the chains.
  void insert_to(size_t end) {
    for (; inserted_ < end && inserted_ + kMinMatch <= data_.size(); ++inserted_) {
      uint32_t h = hash(inserted_);
      previous_[inserted_] = head_[h];
      head_[h] = static_cast<long>(inserted_);
    }
  }

  // The longest match at `at` (the nearest of equal length).
  Match longest(size_t at) {
    insert_to(at);
    Match best;
    if (at + kMinMatch > data_.size()) return best;
    size_t limit = data_.size() - at;
    if (limit > kMaxMatch) limit = kMaxMatch;
    int chain = 0;
    for (long c = head_[hash(at)]; c >= 0 && chain < kChainLimit; c = previous_[c], ++chain) {
      uint32_t distance = static_cast<uint32_t>(at - static_cast<size_t>(c));
      if (distance > kDictionary) break;
      size_t n = 0;
      while (n < limit && data_[static_cast<size_t>(c) + n] == data_[at + n]) ++n;
      if (static_cast<int>(n) > best.length) {
        best.length = static_cast<int>(n);
        best.distance = distance;
        if (n == limit) break;
      }
    }
    if (best.length < kMinMatch) best = Match{};
    return best;
  }

 private:
  uint32_t hash(size_t at) const {
    uint32_t v = (data_[at] << 16) | (data_[at + 1] << 8) | data_[at + 2];
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  const std::vector<uint8_t>& data_;
  std::vector<long> head_;
  std::vector<long> previous_;
  size_t inserted_ = 0;
};

// The encoder side of the adaptive trees.
class Writer {
 public:
  Writer() : tree_(std::make_unique<codec::AdaptiveHuffman>()) {
    tree_->start_symbol_tree(kSymbols, kMaxMatch);
    tree_->start_position_tree(kDictionaryBits);
  }

  void literal(uint8_t byte) {
    send_symbol(byte);
    ++written_;
  }

  void match(int length, uint32_t distance) {
    if (length <= 31) {
      send_symbol(length + 253);
    } else {
      send_symbol(kEscape);
      sink_.put(static_cast<uint32_t>(length - 32), 8);
    }
    // The decoder grows its position tree from the count of bytes before
    // this match, then reads the position.
    tree_->grow_position_tree_to(written_);
    uint32_t code = distance - 1;
    int p = static_cast<int>(code >> 6);
    send_leaf(codec::kSymbolBound + p);
    tree_->update_position(p);
    sink_.put(code & 63, 6);
    written_ += static_cast<uint32_t>(length);
  }

  std::vector<uint8_t> finish() { return sink_.finish(); }

 private:
  void send_symbol(int s) {
    send_leaf(s);
    tree_->update_symbol(s);
  }
  void send_leaf(int leaf) {
    int length = 0;
    uint32_t code = tree_->code_of(leaf, &length);
    sink_.put(code, length);
  }

  std::unique_ptr<codec::AdaptiveHuffman> tree_;
  BitSink sink_;
  uint32_t written_ = 0;
};

}  // namespace

std::vector<uint8_t> pack_qz2(const std::vector<uint8_t>& data) {
  MatchFinder finder(data);
  Writer writer;
  size_t at = 0;
  Match current = finder.longest(0);
  while (at < data.size()) {
    if (current.length == 0) {
      writer.literal(data[at]);
      ++at;
      current = finder.longest(at);
      continue;
    }
    // One step of lazy matching: a longer match one byte on wins.
    Match next = finder.longest(at + 1);
    if (next.length > current.length) {
      writer.literal(data[at]);
      ++at;
      current = next;
      continue;
    }
    writer.match(current.length, current.distance);
    at += static_cast<size_t>(current.length);
    current = finder.longest(at);
  }
  return writer.finish();
}

std::vector<uint8_t> make_block(const std::vector<uint8_t>& data, std::string* error) {
  if (data.size() > kMaxOriginal) {
    *error = "input longer than 65535 bytes";
    return {};
  }
  std::vector<uint8_t> packed = pack_qz2(data);
  if (packed.size() > kMaxPacked) {
    *error = "packed data longer than 4096 bytes";
    return {};
  }
  std::vector<uint8_t> block;
  block.push_back(static_cast<uint8_t>(packed.size()));
  block.push_back(static_cast<uint8_t>(packed.size() >> 8));
  block.push_back(static_cast<uint8_t>(data.size()));
  block.push_back(static_cast<uint8_t>(data.size() >> 8));
  block.insert(block.end(), packed.begin(), packed.end());
  return block;
}

std::string block_source(const std::vector<uint8_t>& block, const std::string& symbol,
                         const std::string& input_name) {
  unsigned packed = block.size() >= 4 ? block[0] | (block[1] << 8) : 0;
  unsigned original = block.size() >= 4 ? block[2] | (block[3] << 8) : 0;
  std::string s;
  char line[160];
  s += "// Generated by tools/packer from " + input_name + "; do not edit.\n";
  s += "// Regenerate with the build target update_builtin_blocks.\n";
  s += "#include \"format/builtin_block.h\"\n\nnamespace qz {\n\n";
  std::snprintf(line, sizeof line, "// %u bytes packed into %u.\n", original, packed);
  s += line;
  s += "const uint8_t " + symbol + "[] = {\n";
  for (size_t i = 0; i < block.size(); i += 12) {
    s += "   ";
    for (size_t k = i; k < block.size() && k < i + 12; ++k) {
      std::snprintf(line, sizeof line, " 0x%02x,", block[k]);
      s += line;
    }
    s += "\n";
  }
  s += "};\n\n}  // namespace qz\n";
  return s;
}

}  // namespace qz::packer

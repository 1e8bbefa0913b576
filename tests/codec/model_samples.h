// Inputs whose every match has exactly one earlier source, so that a
// parse of them is settled by the parse's rules alone (which earlier
// string an encoder picks among equals is its own business): random bytes
// that never repeat a string of three bytes within two dictionaries, and
// copies of them, each source copied once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "model_coders.h"

namespace qz::codec::model {

class UniqueMatchData {
 public:
  UniqueMatchData(unsigned dictionary, uint32_t seed) : dictionary_(dictionary), gen_(seed) {}

  const Bytes& data() const { return data_; }
  // The recipe: a parse of its own (not the lazy one).
  const std::vector<Item>& items() const { return items_; }
  size_t size() const { return data_.size(); }

  // n random bytes, none of them ending a string of three seen before.
  void fresh(size_t n) {
    for (size_t k = 0; k < n; ++k) {
      for (;;) {
        data_.push_back(static_cast<uint8_t>(gen_()));
        if (data_.size() < 3 || is_new(data_.size() - 3)) break;
        data_.pop_back();
      }
      note();
      items_.push_back(literal(data_.back()));
    }
  }

  // Given bytes as they are (the caller sees to it that they repeat
  // nothing); returns false, adding nothing, when they would.
  bool text(const Bytes& bytes) {
    const size_t start = data_.size();
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    for (size_t i = start >= 2 ? start - 2 : 0; i + 3 <= data_.size(); ++i) {
      if (!is_new(i)) {
        data_.resize(start);
        return false;
      }
      seen_[three_at(i)] = i;
    }
    for (uint8_t b : bytes) items_.push_back(literal(b));
    return true;
  }

  // A copy of `length` bytes from `from`; refused (false) when the strings
  // that join it to what is before would repeat one.
  bool copy(size_t from, unsigned length) {
    const size_t start = data_.size();
    for (unsigned k = 0; k < 2 && k < length; ++k) data_.push_back(data_[from + k]);
    bool joins_new = true;
    for (size_t i = start >= 2 ? start - 2 : 0; i < start && i + 3 <= data_.size(); ++i) joins_new &= is_new(i);
    data_.resize(start);
    if (!joins_new) return false;
    for (unsigned k = 0; k < length; ++k) {
      data_.push_back(data_[from + k]);
      note();
    }
    items_.push_back(match(length, static_cast<unsigned>(start - from)));
    return true;
  }

  // Runs of fresh bytes, each followed by a copy of part of it, until the
  // data holds `size` bytes.
  void fresh_and_copies(size_t size, unsigned longest_copy) {
    while (data_.size() < size) {
      const size_t run_start = data_.size();
      const unsigned run = 48 + gen_() % 64;
      fresh(run);
      const unsigned length = 3 + gen_() % (longest_copy - 2);
      if (length > run) continue;
      copy(run_start + gen_() % (run - length + 1), length);
    }
  }

 private:
  uint32_t three_at(size_t i) const {
    return uint32_t{data_[i]} << 16 | uint32_t{data_[i + 1]} << 8 | data_[i + 2];
  }
  bool is_new(size_t i) const {
    auto it = seen_.find(three_at(i));
    return it == seen_.end() || i - it->second > 2 * size_t{dictionary_};
  }
  void note() {
    if (data_.size() >= 3) seen_[three_at(data_.size() - 3)] = data_.size() - 3;
  }

  unsigned dictionary_;
  std::mt19937 gen_;
  Bytes data_;
  std::vector<Item> items_;
  std::map<uint32_t, size_t> seen_;  // each string of three bytes: where it last began
};

}  // namespace qz::codec::model

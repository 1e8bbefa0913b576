// The match search over part of a file, started partway in.
#include "codec/partial_search.h"

#include <cstring>

#include "codec/engine.h"
#include "platform/read_at.h"
#include "shared/services.h"

namespace qz::codec {

PartialSearch::PartialSearch(unsigned d, unsigned m) : text_(kWorkAreaSize), known_(d) {
  tree.block_size = match_tree_bytes(d);
  tree.block = static_cast<uint8_t*>(checked_alloc(tree.block_size));
  tree.lay_out(tree.block, d);
  tree.max_match = m;
  tree.text = text_.data();
  shadow.known = known_.data();
  tracking_after = d + m;
}

unsigned PartialSearch::refill(uint8_t* at, unsigned count) {
  const uint64_t left = next_read < size_ ? size_ - next_read : 0;
  const unsigned n = left < count ? static_cast<unsigned>(left) : count;
  if (n != 0 && platform::read_at(*input_, next_read, at, n) != static_cast<long>(n)) read_failed = true;
  next_read += n;
  return n;
}

void PartialSearch::begin(const platform::Stream& input, uint64_t size, uint64_t first) {
  const unsigned d = tree.dictionary_size;
  const unsigned m = tree.max_match;
  input_ = &input;
  size_ = size;
  start = first;
  position = first;
  exact = first == 0;
  read_failed = false;
  std::memset(known_.data(), 0, known_.size());
  shadow.proven = false;

  tree.needs_full_reset = true;
  tree.reset();
  // The position modulo D that the parse gives this byte: its first one
  // sits at D + M.
  tree.cur_pos = d + static_cast<unsigned>((m + first) % d);
  // Spaces behind the input, as in the parse's first block.
  uint8_t* const text = tree.text;
  std::memset(text + tree.cur_pos, ' ', 2 * d + m - tree.cur_pos);
  next_read = first;
  tree.bytes_ahead = static_cast<int32_t>(refill(text + tree.cur_pos, 2 * d + m - tree.cur_pos));
  tree.match_len = 0;
  tree.match_pos = 0;
  step_tree(tree);  // tracking waits for the window: nothing is proven yet
}

void PartialSearch::step_partway(const uint8_t* text, unsigned p) {
  // Until the tree holds the whole window no bit is set and nothing is
  // proven, and the plain step does to the tree what the shadowed one does.
  if (position - start < tracking_after) {
    step_tree(tree);
    return;
  }
  step_shadowed(tree_steps::Tables{tree.nodes, tree.shape, tree.root_child, text, tree.dictionary_size, p});
}

void PartialSearch::advance_out_of_line() { advance(); }

void PartialSearch::slide() {
  const unsigned d = tree.dictionary_size;
  std::memmove(tree.text, tree.text + d, d + tree.max_match);
  tree.cur_pos = d;
  tree.bytes_ahead += static_cast<int32_t>(refill(tree.text + d + tree.max_match, d));
}

}  // namespace qz::codec

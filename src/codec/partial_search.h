// A match search over part of a file, started partway in: a tree of its
// own, stepped from `start` with the text buffer laid out exactly as the
// parse lays out its own (the same position modulo D for every byte, the
// same slides, refills from the same file offsets), and the shadow bits
// that tell which of its answers equal a search from the file's start.
//
// Started at the file's start it is that search, and every answer is
// proven.  Its bytes come from read_at on the job's input, so it may run on
// a helper thread: it never calls fatal_error and never takes an
// interruption; a read that fails or comes short sets read_failed.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/match_tree.h"
#include "codec/shadow_tree.h"

namespace qz::platform { class Stream; }

namespace qz::codec {

class PartialSearch {
 public:
  // Tables for dictionary `d` and longest match `m` (checked allocation:
  // call it on the main thread).
  PartialSearch(unsigned d, unsigned m);
  PartialSearch(const PartialSearch&) = delete;
  PartialSearch& operator=(const PartialSearch&) = delete;

  // A fresh tree at `start` of the `size` bytes of `input`, with the answer
  // for `start` (found with nothing fed, as at a file's start).
  void begin(const platform::Stream& input, uint64_t size, uint64_t start);
  // Moves on one position as the parse does (sliding and refilling at 2D)
  // and inserts it, fed with tree.match_len and tree.match_pos as they
  // stand.
  void advance() {
    --tree.bytes_ahead;
    ++position;
    if (++tree.cur_pos == 2 * tree.dictionary_size) slide();
    if (exact) {
      step_tree(tree);
    } else {
      step_partway(tree.text, tree.cur_pos);
    }
  }
  // From this position on the next advance() keeps the shadow bits: a
  // search started partway in whose tree holds the whole window (never
  // for a search from the file's start).
  uint64_t shadowed_from() const { return exact ? UINT64_MAX : start + tracking_after - 1; }
  // advance() from shadowed_from() on: the shadowed step inline, for the
  // helpers' loop over a chunk, where it is nearly every step.
  // `t` comes from tree_steps::tables_of(tree) and is kept by the caller
  // between the steps: the tables stay where they are while the search runs.
  [[gnu::always_inline]] void advance_shadowed(tree_steps::Tables& t) {
    --tree.bytes_ahead;
    ++position;
    if (++tree.cur_pos == 2 * t.d) slide();
    t.p = tree.cur_pos;
    step_shadowed(t);
  }
  // advance() as a call: beside advance_shadowed the plain step inline would
  // crowd that loop's code.
  void advance_out_of_line();
  // Whether the answer of the last step equals the full search's.
  bool proven() const { return exact || shadow.proven; }
  // The last answer's distance back from the position (1 to D - 1 for a
  // match of 3 or more).
  unsigned distance() const { return tree.cur_pos - tree.match_pos; }

  MatchTree tree;          // tables, parse state (cur_pos, bytes_ahead, match)
  ShadowBits shadow;
  uint64_t start = 0;      // where the tree began
  uint64_t position = 0;   // the file offset of tree.cur_pos
  uint64_t next_read = 0;  // the file offset the next refill reads from
  bool exact = false;      // began at the file's start
  bool read_failed = false;

 private:
  // The step of a search started partway in (tree.text and tree.cur_pos
  // passed as `text` and `p`).  Out of line, as a call of its own: beside
  // the plain step of a search from the file's start it would crowd that
  // one's code.  The two come in registers: cur_pos was just stored, and
  // the copy of the tables would load text, cur_pos and bytes_ahead in one
  // wide load that waits for those stores to leave.
  void step_partway(const uint8_t* text, unsigned p);
  // The shadowed step itself (tracking on).  The bits' fields are copied
  // into a local whose address never escapes: every byte stored to `known`
  // may alias anything, so through the member they would be loaded again
  // after each store.
  [[gnu::always_inline]] void step_shadowed(const tree_steps::Tables& t) {
    ShadowBits bits = shadow;
    step_on_tables(tree, t, bits);
    shadow.proven = bits.proven;
  }
  void slide();
  unsigned refill(uint8_t* at, unsigned count);

  std::vector<uint8_t> text_;
  std::vector<uint8_t> known_;
  const platform::Stream* input_ = nullptr;
  uint64_t size_ = 0;
  // The shapes agree once the tree holds the whole window; a margin of one
  // longest match on top costs nothing that shows.
  uint64_t tracking_after = 0;
};

}  // namespace qz::codec

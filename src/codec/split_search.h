// The match search of one large file split over helper threads, with every
// answer the one a search from the file's start gives.
//
// Helpers take chunks of the file in turn.  For chunk [s, e) a helper steps
// a tree of its own (PartialSearch) from s - W to e and keeps the length and
// distance of every answer in [s, e).  Every length is the one a search from
// the file's start gives; a distance need only be proven where the parse
// may send a match from it.  When one of those is not proven, the helper
// starts again four times as far before it, and so on: from the file's
// start the search is exact, so this always ends.  The
// parse and the block coder stay on the calling thread and read the answers
// in order, so the reads of the input, the progress ticks, the output
// writes and wherever a write fails are those of the single-threaded run.
//
// The last longest match of the file is the exception: there an insert is
// fed the previous length cut to the bytes left or not, depending on
// whether the parse is inside a match, and the tree compares bytes past the
// input's end.  So once the parse reaches a decision within two longest
// matches of the end, the calling thread takes a tree warmed up to there
// (by a helper with no chunk left, or by itself), steps it to that
// position, gives it a copy of its own text buffer, and runs the rest of
// the parse with it ahead of time, escalating the same way until every
// answer the parse will use is proven; the parse then reads those answers
// too.
//
// A file that changes while it is read cannot give wrong data: every match
// sent is compared with the parse's own buffer, and a refill that does not
// bring the size the file had is the read error, as for a file that shrinks
// or grows under the single-threaded search.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "codec/match_tree.h"

namespace qz::platform { class Stream; }

namespace qz::codec {

class Engine;
class PartialSearch;
struct SplitPool;

// Below this a file gains too little from the helpers to pay for them: the
// default of SplitSettings::smallest_file.
inline constexpr uint64_t kSplitSmallestFile = uint64_t{1} << 20;
// The answers waiting in slots (3 bytes a position) stay within this,
// whatever the number of threads; a tree per helper and one for the end
// come on top.
inline constexpr uint64_t kSplitAnswerBudget = uint64_t{24} << 20;

// How the search may be split.  Sizes of 0 take the defaults.
struct SplitSettings {
  unsigned threads = 1;         // 1: the search runs on the calling thread
  uint64_t smallest_file = 0;   // files below this are searched in one piece
  uint32_t chunk = 0;           // positions per chunk
  uint32_t warm_up = 0;         // first warm-up before a chunk
  uint32_t tail_warm_up = 0;    // first warm-up before the end of the file
  uint32_t settle_every = 0;    // positions between a helper's settled answers
                                // (a power of two)
  // Bytes the answers waiting in slots may hold (0: kSplitAnswerBudget):
  // the more slots, the further the helpers may run ahead of the parse.
  uint64_t answer_budget = 0;
  // Tests: the single-threaded tree runs beside the helpers and every
  // answer is compared with its own.
  bool check_against_tree = false;
};

// The threads a run's split search is given when `threads` may be used.
// With one helper the search is that of one thread with the shadow bits and
// the warm-ups on top, slower than the calling thread's own: from two
// helpers on it pays.
inline unsigned split_threads_for(unsigned threads) { return threads >= 3 ? threads : 1; }

// What the split searches of an engine did (tests and benchmarks).
struct SplitCounts {
  uint64_t files = 0;
  uint64_t chunks = 0;
  uint64_t escalations = 0;       // chunks started again with a longer warm-up
  uint64_t tails = 0;
  uint64_t tail_escalations = 0;
  uint64_t exact_starts = 0;      // searches that had to start at the file's start
  uint64_t answers_checked = 0;   // with check_against_tree
  uint64_t answers_differing = 0;
  uint64_t partial_reads = 0;     // answers taken from a chunk still at work
  uint64_t tails_warmed = 0;      // ends begun from a helper's warm-up

  SplitCounts& operator+=(const SplitCounts& other) {
    files += other.files;
    chunks += other.chunks;
    escalations += other.escalations;
    tails += other.tails;
    tail_escalations += other.tail_escalations;
    exact_starts += other.exact_starts;
    answers_checked += other.answers_checked;
    answers_differing += other.answers_differing;
    partial_reads += other.partial_reads;
    tails_warmed += other.tails_warmed;
    return *this;
  }
};

// Whether `length` (1 or more) bytes at `a` equal those at `b`, eight at a
// time: up to 7 bytes past each run are read, and the word that ends it is
// masked, so they change nothing.
inline bool same_bytes(const uint8_t* a, const uint8_t* b, unsigned length) {
  for (;;) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    const uint64_t differing = x ^ y;
    if (length < 8) {
      const uint64_t first = (uint64_t{1} << (8 * length)) - 1;
      const uint64_t mask = std::endian::native == std::endian::little ? first : ~(~uint64_t{0} >> (8 * length));
      return (differing & mask) == 0;
    }
    if (differing != 0) return false;
    if (length == 8) return true;
    a += 8;
    b += 8;
    length -= 8;
  }
}

// Whether the engine's current job is searched in pieces: a static-block
// row, more than one thread, a file large enough, readable at any offset.
bool split_search_applies(Engine& engine);

// The parse's source of answers while the search is split (see parse.cpp
// for the calls).  Starts the helpers; the destructor stops them, so that
// no helper outlives the job, whichever way it ends.
class SplitSearch {
 public:
  explicit SplitSearch(Engine& engine);
  ~SplitSearch();
  SplitSearch(const SplitSearch&) = delete;
  SplitSearch& operator=(const SplitSearch&) = delete;

  // The answer for the file's first position.
  void first(MatchTree& tree) { answer(tree); }
  // The answer for the next position.
  void step(MatchTree& tree) {
    ++position_;
    answer(tree);
  }
  // Inside a match only the last answer counts (each of them, when they
  // are compared with the tree).
  bool skips_inside_matches() const { return !check_; }
  void skip(MatchTree& tree, unsigned count) {
    position_ += count;
    answer(tree);
  }
  // The parse read `got` bytes into its buffer.
  void refilled(unsigned got);
  // The parse stands at a decision (a literal or a match) at position_.
  void decision(MatchTree& tree) {
    if (!tail_ready_ && position_ >= tail_from_) prepare_tail(tree);
  }
  // The parse sends a match of `length` from `code_position` + 1 bytes back.
  void sending_match(const MatchTree& tree, unsigned length, unsigned code_position) {
    const uint8_t* at = tree.text + tree.cur_pos - 1;
    check_match(at, at - code_position - 1, length);
    // Compared with the tree: the match goes out from the answer before
    // the last one, whose distance must be the tree's.
    if (check_ && !earlier_distance_is_tree_s_) count_differing_answer();
  }
  // A match's bytes at `at` must be those at `from` in the parse's own
  // buffer (2D + M bytes and 7 more that may be read, as the tree's).
  void check_match(const uint8_t* at, const uint8_t* from, unsigned length) {
    if (!same_bytes(at, from, length)) mismatch();
  }

  // The answers held now, for the parse's own loop over them (parse.cpp):
  // length - 1 and distance for the positions [begin, end).
  struct Answers {
    uint64_t begin = 0;
    uint64_t end = 0;
    const uint8_t* lengths = nullptr;
    const uint16_t* distances = nullptr;
  };
  // Before this position every decision reads the helpers' chunks, none
  // prepares the end, and no answer it reads is cut to the input.
  uint64_t chunks_until() const { return tail_ready_ ? 0 : tail_from_; }
  uint64_t position() const { return position_; }
  void set_position(uint64_t position) { position_ = position; }
  // The answers for `position` (at or past the ones held), waiting for them
  // when they are not ready.
  const Answers& answers_for(uint64_t position) {
    while (position >= held_.end) next_answers(position);
    return held_;
  }

 private:
  void answer(MatchTree& tree) {
    answers_for(position_);
    const uint64_t i = position_ - held_.begin;
    const unsigned len = held_.lengths[i] + 1u;
    const unsigned distance = held_.distances[i];
    if (check_) {
      compare_with_tree(tree, len, distance, proven_[i] != 0);
    } else {
      tree.match_len = len;
      tree.match_pos = len >= 3 ? tree.cur_pos - distance : tree.cur_pos - 1;
    }
  }
  // Under the pool's lock: the chunk being read goes back to the helpers.
  void release_held_chunk();
  // Holds the chunk of `position` (giving back the one before), with as
  // many of its answers as are settled, at least up to the position.
  void next_answers(uint64_t position);
  template <class Ready>
  void wait_until(std::unique_lock<std::mutex>& guard, Ready ready);
  void prepare_tail(MatchTree& tree);
  void compare_with_tree(MatchTree& tree, unsigned len, unsigned distance, bool proven);
  void count_differing_answer();
  [[noreturn]] void mismatch();

  Engine& engine_;
  SplitPool& pool_;
  // This thread's counts, kept apart from those the helpers add under the
  // pool's lock.
  SplitCounts own_counts_;
  const bool check_;
  uint64_t position_ = 0;  // the file offset of the parse's cur_pos
  // The answers being read: a chunk's, or the end's.
  Answers held_;             // end: as far as the helper has settled them
  uint64_t chunk_end_ = 0;    // the end of the chunk being read
  uint64_t chunk_index_ = 0;  // the chunk after the one being read
  bool holding_chunk_ = false;
  // Which answers of those held are proven (kept only when they are
  // compared with the tree).
  const uint8_t* proven_ = nullptr;
  // Compared with the tree: the tree's own last match position, and whether
  // the last two answers had the tree's distances.
  unsigned tree_match_pos_ = 0;
  bool latest_distance_is_tree_s_ = true;
  bool earlier_distance_is_tree_s_ = true;
  uint64_t read_ = 0;         // bytes the parse has read
  uint64_t tail_from_ = 0;    // the first decision that prepares the end
  uint64_t tail_start_ = 0;   // the first position the end's answers cover
  bool tail_ready_ = false;
  std::vector<uint8_t> tail_lengths_;
  std::vector<uint16_t> tail_distances_;
  // Inside a match the end's positions need not be proven: only a match's
  // length and where the parse decides again are used.
  std::vector<uint8_t> tail_proven_;
};

}  // namespace qz::codec

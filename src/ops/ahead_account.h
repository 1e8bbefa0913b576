// The run's memory as one account, whatever the file sizes (kRunMemory):
//  - the program: its code, the main thread's engine, buffers and file
//    list, the block coder's staged blocks (codec/block_stage), every
//    thread's stack and the allocator's spare (kProgramMemory);
//  - the split search of a file the main thread compresses itself
//    (codec/split_search): its answers and a tree per thread (split_memory);
//  - the helpers compressing ahead (compress_ahead.cpp): their engines and
//    input pieces, and what their jobs count, the outputs that grow and the
//    results that wait for the main thread: the rest.
//
// A split search takes its share only while the main thread compresses its
// file, and only when what the jobs count fits beside it; meanwhile every
// job stays within the room beside the split.  The files the main thread
// will split are known from the list, so the jobs behind the next of them
// keep within that room all along, while the jobs before it, all written
// before the split starts, may use the split's share too.  The job the main
// thread takes next may always count more, from a reserve kept for it
// alone, so some job always goes on and the main thread never waits for
// memory that only the jobs behind it hold.
//
// Job k (the k-th file a helper may take, in list order) counts in place
// k % slots.  The caller guards the account with its lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/split_search.h"

namespace qz {

inline constexpr size_t kRunMemory = size_t{64} << 20;
inline constexpr size_t kProgramMemory = size_t{8} << 20;
// What one helper holds besides its jobs: an engine (tree, symbol buffer,
// tables, work area: about 370 KiB) with room to spare, and its input
// piece (kAheadFeedBytes).
inline constexpr size_t kHelperEngineBytes = size_t{448} << 10;
inline constexpr size_t kAheadFeedBytes = size_t{64} << 10;
// The largest file a helper takes, and so the most one job counts.
inline constexpr uint64_t kLargestAhead = uint64_t{4} << 20;
inline constexpr size_t kAheadReserve = kLargestAhead + (size_t{128} << 10);
inline constexpr unsigned kMostHelpers = 16;
// While helpers run, a split search uses no more threads than this, so that
// its trees stay within its share.
inline constexpr unsigned kMostSplitThreads = kMostHelpers + 1;
// A split search's tree: tables, text buffer and shadow bits.
inline constexpr size_t kSplitTreeBytes = size_t{384} << 10;

// A split search's share with `threads` threads (a tree each, one of them
// the main thread's for the file's end).
constexpr size_t split_memory(unsigned threads) { return codec::kSplitAnswerBudget + threads * kSplitTreeBytes; }

// With no helper compressing ahead, a split search may have the run's
// memory beside the program: answers enough for two slots per helper at the
// longest chunk (the most a pool makes), less where many threads need their
// trees.  The deeper the slots, the less one slow chunk holds the others up.
inline constexpr size_t kMostSoloAnswers = size_t{48} << 20;
constexpr size_t solo_answer_budget(unsigned threads) {
  const size_t trees = (size_t{threads} + 1) * kSplitTreeBytes;
  return std::min(kMostSoloAnswers, kRunMemory - kProgramMemory - trees);
}
static_assert(solo_answer_budget(64) >= codec::kSplitAnswerBudget,
              "alone, a split search never has fewer answers than beside helpers");

class AheadAccount {
 public:
  AheadAccount() = default;
  // For `helpers` helpers, `slots` places and a split search of `threads`
  // threads (at most kMostSplitThreads).
  AheadAccount(size_t helpers, size_t slots, unsigned threads);

  // A file the main thread will split, after `jobs` jobs (in list order).
  void plan_split(uint64_t jobs);

  // Whether job `job` may count `more` bytes, when `next` is the job the
  // main thread takes next.
  bool may_count(uint64_t job, size_t more, uint64_t next) const;
  // Job `job` now counts `bytes` (0 once it is released).
  void set(uint64_t job, size_t bytes);
  size_t counted(uint64_t job) const { return places_[job % places_.size()].bytes; }
  size_t total() const { return total_; }

  // Whether a split search may start now beside what the jobs count.
  bool split_fits() const { return total_ <= room_beside_split_ + kAheadReserve; }
  // The main thread starts a split search while `next` is the job it takes
  // next (its own, or the one after its file): every job from `next` on may
  // be written after the search.
  void split_starts(uint64_t next);
  // The main thread has written a file (a planned split file when
  // `planned`); its split search, if any, has given its memory back.
  void file_written(bool planned);

  size_t room() const { return room_; }
  size_t room_beside_split() const { return room_beside_split_; }

 private:
  struct Place {
    uint64_t job = 0;
    size_t bytes = 0;
  };
  static constexpr uint64_t kNoSplit = UINT64_MAX;

  size_t counted_from(uint64_t first) const;

  std::vector<Place> places_{1};
  size_t total_ = 0;
  size_t room_ = 0;               // for every job together
  size_t room_beside_split_ = 0;  // for the jobs that may follow a split search
  // Jobs from this number on may be written after a split search.
  uint64_t split_from_ = kNoSplit;
  std::vector<uint64_t> planned_;  // jobs before each planned split file
  size_t next_planned_ = 0;
};

}  // namespace qz

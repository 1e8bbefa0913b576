// The run's memory account for the helpers compressing ahead.
#include "ops/ahead_account.h"

#include <algorithm>

namespace qz {

namespace {

constexpr size_t kHelpersMemory = kRunMemory - kProgramMemory;
constexpr size_t kEveryEngine = kMostHelpers * (kHelperEngineBytes + kAheadFeedBytes);
static_assert(kHelpersMemory >= split_memory(kMostSplitThreads) + kEveryEngine + kAheadReserve + (size_t{8} << 20),
              "beside the largest split search, every helper and the reserve leave room for jobs");

}  // namespace

AheadAccount::AheadAccount(size_t helpers, size_t slots, unsigned threads)
    : places_(std::max<size_t>(slots, 1)) {
  const size_t engines = helpers * (kHelperEngineBytes + kAheadFeedBytes);
  // With 4 helpers the engines and feeds take 2 MiB, so 56 - 2 - 4.125 leaves 49.875 MiB for jobs.
  room_ = kHelpersMemory - engines - kAheadReserve;
  room_beside_split_ = room_ - split_memory(std::min(threads, kMostSplitThreads));
}

void AheadAccount::plan_split(uint64_t jobs) {
  planned_.push_back(jobs);
  // Only the first unwritten plan sets the limit: plans at 3 and 7 give 3, and 7 takes over once
  // the first file is written.
  if (next_planned_ + 1 == planned_.size()) split_from_ = std::min(split_from_, jobs);
}

size_t AheadAccount::counted_from(uint64_t first) const {
  size_t sum = 0;
  for (const Place& place : places_) {
    if (place.job >= first) sum += place.bytes;
  }
  return sum;
}

bool AheadAccount::may_count(uint64_t job, size_t more, uint64_t next) const {
  if (job == next) return true;
  if (total_ + more > room_) return false;
  // Jobs from split_from_ on may still hold memory while the split runs, so together they must
  // leave its share free; earlier ones are bound only by the whole room.
  return job < split_from_ || counted_from(split_from_) + more <= room_beside_split_;
}

void AheadAccount::set(uint64_t job, size_t bytes) {
  // A place is used again only once its job is released (counts 0).
  Place& place = places_[job % places_.size()];
  // The old count comes off first, so growing from 128 to 192 KiB adds 64.
  total_ = total_ - place.bytes + bytes;
  place.job = job;
  place.bytes = bytes;
}

void AheadAccount::split_starts(uint64_t next) { split_from_ = std::min(split_from_, next); }

void AheadAccount::file_written(bool planned) {
  if (planned && next_planned_ < planned_.size()) ++next_planned_;
  // Taken afresh from the plan, which also undoes any lowering by split_starts; with no plan left
  // the limit is lifted.
  split_from_ = next_planned_ < planned_.size() ? planned_[next_planned_] : kNoSplit;
}

}  // namespace qz

// The helpers of the split search and what they share with the calling
// thread: the chunk slots, the claims, the stop request.  Guarded by `lock`
// except where a field says otherwise.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "codec/partial_search.h"
#include "codec/split_search.h"
#include "platform/helper_thread.h"

namespace qz::codec {

enum class ChunkState : uint8_t { free, working, done, failed };

// The end's search, warmed up ahead by a helper that has nothing else to
// do, so that the calling thread starts it near where it needs it.
// `spent`: the calling thread took it, or it could not be made.
enum class TailWarmUp : uint8_t { none, running, ready, spent };

// The answers of one chunk: length - 1 and distance for each position.
// Left uninitialised: an answer is read only once its helper has written
// and settled it, and the pages are first touched by the helpers, not by
// the thread that parses.
//
// While a helper works on the chunk, the answers it has settled come out as
// it goes: `ready` counts those at the chunk's start that are final, so
// that the parse need not wait for the whole chunk.  Every length is final;
// a distance is proven wherever the parse may send a match from it (see
// run_chunk).  Only the helper working on the chunk writes it and the
// answers at and past it; a run started again after an unproven answer
// leaves the ones before it alone.
struct ChunkSlot {
  std::unique_ptr<uint8_t[]> lengths;
  std::unique_ptr<uint16_t[]> distances;
  // Tests that compare with the tree: whether each distance is proven.
  std::unique_ptr<uint8_t[]> proven;
  ChunkState state = ChunkState::free;
  std::atomic<uint32_t> ready{0};
};

struct SplitPool {
  SplitPool(unsigned workers, unsigned slots, uint32_t chunk, unsigned d, unsigned m, bool keep_proven);

  // The shape it was made for: another one makes a new pool.
  unsigned workers;
  uint32_t chunk;
  unsigned dictionary_size;
  unsigned max_match;
  bool keep_proven;  // the slots record which distances are proven

  std::mutex lock;
  // Helpers wait on `work` for a chunk to claim, the calling thread on
  // `result` for the chunk it reads next.
  std::condition_variable work;
  std::condition_variable result;
  std::vector<ChunkSlot> slots;  // chunk k lives in slot k % slots.size()
  std::vector<std::unique_ptr<PartialSearch>> searches;  // one per helper
  std::vector<platform::HelperThread> threads;
  PartialSearch tail;  // the calling thread's, for the end of the file
  TailWarmUp tail_warm_up = TailWarmUp::none;
  uint64_t tail_warm_up_from = 0;  // where a ready `tail` began; it stands
                                   // at prove_all_from

  // The job (set before the helpers start, read-only while they run).
  const platform::Stream* input = nullptr;
  uint64_t size = 0;
  uint64_t covered = 0;      // positions [0, covered) come from chunks
  // From here on every distance of 3 bytes or more is proven, whether the
  // parse may send it or not: the end's search starts from the parse's
  // answer at its first decision here.
  uint64_t prove_all_from = 0;
  uint64_t chunk_count = 0;
  uint32_t warm_up = 0;
  uint64_t tail_warm_up_length = 0;  // the end's first warm-up
  uint32_t settle_every = 0;  // a power of two

  uint64_t claimed = 0;   // chunks claimed by helpers
  uint64_t released = 0;  // chunks the calling thread is done with
  unsigned running = 0;   // helper threads that have not returned
  bool stopping = false;
  // The calling thread waits on `result` (set under the lock, read by
  // helpers that settle answers without it).
  std::atomic<bool> main_waiting{false};
  SplitCounts counts;     // added to the engine's when the job ends
  // Read by the helpers between positions, without the lock.
  std::atomic<bool> stop_now{false};
};

}  // namespace qz::codec

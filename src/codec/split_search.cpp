// The match search of one large file split over helper threads.
#include "codec/split_search.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "codec/engine.h"
#include "codec/split_pool.h"
#include "codec/static_encoder.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/read_at.h"
#include "platform/stream.h"
#include "shared/services.h"

namespace qz::codec {
namespace {

// Chunks: long enough that the warm-up is a small share, short enough that
// a file of a few megabytes still gives every helper some.
constexpr uint32_t kLongestChunk = 512 * 1024;
constexpr uint32_t kShortestChunk = 128 * 1024;
constexpr uint32_t kWarmUp = 64 * 1024;
// A helper looks at the stop request and settles the answers it has found
// this often (positions, a power of two): often enough that the parse can
// start on a chunk soon after its helper, seldom enough to cost nothing.
constexpr uint32_t kSettleEvery = 8192;

// The pool of the search running now, for the exit handler.
struct ActiveSearch {
  SplitPool* pool = nullptr;
  std::unique_ptr<SplitPool>* owner = nullptr;
  bool handler_registered = false;
};
ActiveSearch& active_search() {
  static ActiveSearch active;
  return active;
}

enum class Outcome { done, unproven, failed, stopped };

// The first `count` answers of `slot` are final: the calling thread may
// read them, and is woken if it waits.
void settle(SplitPool& pool, ChunkSlot& slot, uint32_t count) {
  slot.ready.store(count);
  if (pool.main_waiting.load()) {
    // Taking the lock orders this after the waiter's look at `ready`, or
    // after it has gone to wait.
    { std::lock_guard guard(pool.lock); }
    pool.result.notify_all();
  }
}

// The positions of a chunk where the parse may decide, whichever way it
// came in.  From a decision at i the parse decides next at i + 1 (a
// literal goes out) or at i + L(i) (a match of L(i) goes out from i), and
// the lengths are the same as a search from the file's start gives.  The
// last decision before the chunk's first kept position lies less than a
// longest match before it, so the first M positions may all be decisions;
// from there the marks follow the rule.  This covers the parse's own
// decisions, and only the distances of the matches it may send from them
// need to be proven.
class Decisions {
 public:
  // Marks for [first, first + m).
  Decisions(uint64_t first, unsigned m) {
    static_assert(kRing >= 2 * 256);
    std::memset(marks_, 0, sizeof marks_);
    for (unsigned j = 0; j < m; ++j) marks_[(first + j) & (kRing - 1)] = 1;
  }
  // Whether the parse may decide at `position`; the mark is spent.
  bool take(uint64_t position) {
    uint8_t& mark = marks_[position & (kRing - 1)];
    const bool marked = mark != 0;
    mark = 0;
    return marked;
  }
  // `position` is at most a longest match ahead of the last one taken.
  void mark(uint64_t position) { marks_[position & (kRing - 1)] = 1; }

 private:
  static constexpr unsigned kRing = 512;
  uint8_t marks_[kRing];
};

// Steps `search` from `from` to the end of chunk `k`, keeping the answers
// of the chunk's positions that a run before did not settle.  Gives up at
// the first distance that the parse may send and that is not proven, with
// the answers before it settled.
Outcome run_chunk(SplitPool& pool, PartialSearch& search, uint64_t k, uint64_t from, ChunkSlot& slot) {
  const uint64_t s = k * pool.chunk;
  const uint64_t e = std::min<uint64_t>(s + pool.chunk, pool.covered);
  const uint64_t first = s + slot.ready.load(std::memory_order_relaxed);
  if (first >= e) return Outcome::done;
  const uint64_t settle_mask = pool.settle_every - 1;
  const auto give_up_at = [&](uint64_t position) {
    if (!search.read_failed) settle(pool, slot, static_cast<uint32_t>(position - s));
    return Outcome::unproven;
  };

  // The tables are held in locals: every byte stored to them may alias
  // anything, so members would be loaded again after each store.
  uint8_t* const lengths = slot.lengths.get();
  uint16_t* const distances = slot.distances.get();
  uint8_t* const proven_out = slot.proven.get();
  const uint64_t prove_all_from = pool.prove_all_from;
  Decisions decisions(first, pool.max_match);
  // The answer at the position before, waiting for the next length to
  // tell whether a match goes out from it.
  unsigned previous_len = 0;
  bool previous_proven = true;
  search.begin(*pool.input, pool.size, from);
  // The shadowed step inline where it is on, the others (a search from the
  // file's start, the first window of one started partway in) as a call.
  const uint64_t shadowed_from = search.shadowed_from();
  tree_steps::Tables tables = tree_steps::tables_of(search.tree);
  for (;;) {
    const uint64_t position = search.position;
    if (position >= first) {
      const uint64_t i = position - s;
      const unsigned len = search.tree.match_len;
      const bool proven = search.proven();
      lengths[i] = static_cast<uint8_t>(len - 1);
      distances[i] = static_cast<uint16_t>(search.distance());
      if (proven_out != nullptr) proven_out[i] = proven ? 1 : 0;
      if (position > first && decisions.take(position - 1)) {
        if (len > previous_len || previous_len < 3) {
          decisions.mark(position);
        } else {
          if (!previous_proven) return give_up_at(position - 1);
          decisions.mark(position - 1 + previous_len);
        }
      }
      if (len >= 3 && !proven && position >= prove_all_from) return give_up_at(position);
      previous_len = len;
      previous_proven = proven;
    }
    if (position + 1 >= e) break;
    if ((position & settle_mask) == 0) {
      if (pool.stop_now.load(std::memory_order_relaxed)) return Outcome::stopped;
      // Every answer before here is final, unless a read failed.
      if (position > first && !search.read_failed) settle(pool, slot, static_cast<uint32_t>(position - s));
    }
    if (position >= shadowed_from) {
      search.advance_shadowed(tables);
    } else {
      search.advance_out_of_line();
    }
  }
  // The last position's decision waits for the next chunk's first length:
  // a match may go out from it.
  if (decisions.take(e - 1) && previous_len >= 3 && !previous_proven) return give_up_at(e - 1);
  return search.read_failed ? Outcome::failed : Outcome::done;
}

// A chunk with escalation: after an unproven answer the search starts
// again four times as far before it, down to the file's start, where every
// answer is proven.
Outcome search_chunk(SplitPool& pool, PartialSearch& search, uint64_t k, ChunkSlot& slot, SplitCounts& counts) {
  const uint64_t s = k * pool.chunk;
  uint64_t warm_up = pool.warm_up;
  for (;;) {
    // The answers before `at` are final.
    const uint64_t at = s + slot.ready.load(std::memory_order_relaxed);
    const uint64_t from = at > warm_up ? at - warm_up : 0;
    if (from == 0 && at != 0) ++counts.exact_starts;
    const Outcome outcome = run_chunk(pool, search, k, from, slot);
    if (outcome != Outcome::unproven) return outcome;
    ++counts.escalations;
    warm_up *= 4;
  }
}

// Claims the next chunk and searches it, outside the lock (held on entry
// and on return).
void search_next_chunk(SplitPool& pool, PartialSearch& search, std::unique_lock<std::mutex>& guard) {
  const uint64_t k = pool.claimed++;
  ChunkSlot& slot = pool.slots[k % pool.slots.size()];
  slot.state = ChunkState::working;
  slot.ready.store(0, std::memory_order_relaxed);
  guard.unlock();
  SplitCounts counts;
  const Outcome outcome = search_chunk(pool, search, k, slot, counts);
  guard.lock();
  pool.counts += counts;
  ++pool.counts.chunks;
  slot.state = outcome == Outcome::done ? ChunkState::done : ChunkState::failed;
}

// Under the lock: every chunk is claimed and the end's search is not yet
// warmed up, nor is the calling thread about to.
bool tail_to_warm_up(const SplitPool& pool) {
  return pool.claimed == pool.chunk_count && pool.tail_warm_up == TailWarmUp::none;
}

// Steps the end's search up to the first position where the calling thread
// may start it, outside the lock (held on entry and on return).
void warm_up_tail(SplitPool& pool, std::unique_lock<std::mutex>& guard) {
  pool.tail_warm_up = TailWarmUp::running;
  const uint64_t to = pool.prove_all_from;
  const uint64_t from = to > pool.tail_warm_up_length ? to - pool.tail_warm_up_length : 0;
  guard.unlock();
  PartialSearch& search = pool.tail;
  search.begin(*pool.input, pool.size, from);
  bool stopped = false;
  while (search.position < to) {
    if ((search.position & (pool.settle_every - 1)) == 0 && pool.stop_now.load(std::memory_order_relaxed)) {
      stopped = true;
      break;
    }
    search.advance();
  }
  guard.lock();
  // A read that failed is found again by the calling thread's own run.
  const bool ready = !stopped && !search.read_failed;
  pool.tail_warm_up = ready ? TailWarmUp::ready : TailWarmUp::spent;
  pool.tail_warm_up_from = from;
  if (pool.main_waiting) pool.result.notify_all();
}

void run_helper(SplitPool& pool, unsigned index) {
  PartialSearch& search = *pool.searches[index];
  std::unique_lock guard(pool.lock);
  const auto can_claim = [&] {
    return pool.claimed < pool.chunk_count && pool.claimed < pool.released + pool.slots.size();
  };
  for (;;) {
    pool.work.wait(guard, [&] { return pool.stopping || can_claim() || tail_to_warm_up(pool); });
    if (pool.stopping) break;
    if (can_claim()) {
      search_next_chunk(pool, search, guard);
    } else {
      warm_up_tail(pool, guard);
    }
    if (pool.main_waiting) pool.result.notify_all();
  }
  --pool.running;
  pool.result.notify_all();
}

struct HelperStart {
  SplitPool* pool;
  unsigned index;
};

void helper_entry(void* context) {
  const HelperStart start = *static_cast<HelperStart*>(context);
  delete static_cast<HelperStart*>(context);
  run_helper(*start.pool, start.index);
}

// Under the pool's lock: no helper takes a further chunk, and one at work
// returns at its next look at the stop request.
void request_stop(SplitPool& pool) {
  pool.stopping = true;
  pool.stop_now.store(true, std::memory_order_relaxed);
  pool.work.notify_all();
}

// Asks every helper to return and waits up to `patience` for them; true
// when all returned.  Under no lock on entry.
// Without patience it waits as long as it takes.
bool stop_helpers(SplitPool& pool, const std::chrono::milliseconds* patience) {
  std::unique_lock guard(pool.lock);
  request_stop(pool);
  const auto returned = [&] { return pool.running == 0; };
  if (patience == nullptr) {
    pool.result.wait(guard, returned);
    return true;
  }
  return pool.result.wait_for(guard, *patience, returned);
}

// At process exit no helper may be at work while the exit tears down what
// it uses.  A helper that does not return within half a second (a read
// that hangs) is left to end with the process, its memory kept.
void stop_split_search_at_exit() {
  ActiveSearch& active = active_search();
  SplitPool* pool = active.pool;
  if (pool == nullptr) return;
  active.pool = nullptr;
  const std::chrono::milliseconds patience(500);
  if (stop_helpers(*pool, &patience)) {
    for (platform::HelperThread& thread : pool->threads) thread.join();
    pool->threads.clear();
  } else {
    for (platform::HelperThread& thread : pool->threads) thread.detach();
    pool->threads.clear();
    (void)active.owner->release();
  }
}

unsigned helpers_for(const SplitSettings& settings) { return std::max(1u, settings.threads - 1); }

uint32_t chunk_for(const SplitSettings& settings, uint64_t covered, unsigned helpers) {
  if (settings.chunk != 0) return settings.chunk;
  const uint64_t share = (covered + 2 * helpers - 1) / (2 * helpers);
  return static_cast<uint32_t>(std::clamp<uint64_t>(share, kShortestChunk, kLongestChunk));
}

}  // namespace

SplitPool::SplitPool(unsigned helper_count, unsigned slot_count, uint32_t chunk_size, unsigned d, unsigned m,
                     bool proven_kept)
    : workers(helper_count),
      chunk(chunk_size),
      dictionary_size(d),
      max_match(m),
      keep_proven(proven_kept),
      slots(slot_count),
      tail(d, m) {
  for (ChunkSlot& slot : slots) {
    slot.lengths.reset(new uint8_t[chunk]);
    slot.distances.reset(new uint16_t[chunk]);
    if (keep_proven) slot.proven.reset(new uint8_t[chunk]);
  }
  for (unsigned k = 0; k < workers; ++k) searches.push_back(std::make_unique<PartialSearch>(d, m));
}

bool split_search_applies(Engine& engine) {
  const SplitSettings& s = engine.split;
  if (s.threads < 2 || engine.encoder.encode_symbol != static_encode_symbol || engine.input == nullptr) return false;
  const MatchTree& tree = *engine.matcher;
  const uint64_t size = static_cast<uint32_t>(engine.original_left);
  const uint64_t smallest = s.smallest_file != 0 ? s.smallest_file : kSplitSmallestFile;
  // The end's own search covers the last two longest matches.
  if (size < smallest || size < 4 * uint64_t{tree.max_match}) return false;
  // The helpers read the input at any offset, from its start.
  uint8_t probe = 0;
  return platform::read_at(*engine.input, 0, &probe, 1) == 1 && engine.input->tell() == 0;
}

namespace {

// The engine's pool for this job, made anew when the shape changed, with
// the job set and the helpers started.
SplitPool& start_pool(Engine& engine) {
  const SplitSettings& s = engine.split;
  const MatchTree& tree = *engine.matcher;
  const uint64_t size = static_cast<uint32_t>(engine.original_left);
  const uint64_t covered = size - tree.max_match;
  unsigned helpers = helpers_for(s);
  const uint32_t chunk = chunk_for(s, covered, helpers);
  const uint64_t chunk_count = (covered + chunk - 1) / chunk;
  helpers = static_cast<unsigned>(std::min<uint64_t>(helpers, chunk_count));
  const uint64_t budget = s.answer_budget != 0 ? s.answer_budget : kSplitAnswerBudget;
  const uint64_t affordable = std::max<uint64_t>(2, budget / (3 * uint64_t{chunk}));
  const unsigned slots = static_cast<unsigned>(std::min<uint64_t>({2 * uint64_t{helpers} + 2, affordable, chunk_count}));
  // A helper without a slot to fill would only hold a tree: no more
  // helpers than slots, so that memory stays bounded however many threads
  // are allowed.
  helpers = std::min(helpers, slots);

  std::unique_ptr<SplitPool>& owner = engine.split_pool;
  if (owner == nullptr || owner->workers != helpers || owner->chunk != chunk || owner->slots.size() != slots ||
      owner->dictionary_size != tree.dictionary_size || owner->max_match != tree.max_match ||
      owner->keep_proven != s.check_against_tree) {
    owner.reset();
    owner = std::make_unique<SplitPool>(helpers, slots, chunk, tree.dictionary_size, tree.max_match,
                                        s.check_against_tree);
  }
  SplitPool& pool = *owner;
  pool.input = engine.input;
  pool.size = size;
  pool.covered = covered;
  pool.chunk_count = chunk_count;
  pool.prove_all_from = size - 2 * uint64_t{tree.max_match};
  // A warm-up shorter than the window would keep answers from a tree whose
  // shape is not yet that of the full search.
  pool.warm_up = std::max(s.warm_up != 0 ? s.warm_up : kWarmUp, tree.dictionary_size + tree.max_match);
  // As for the chunks: no answer from a tree that does not yet hold the
  // whole window.
  pool.tail_warm_up_length =
      std::max(s.tail_warm_up != 0 ? s.tail_warm_up : kWarmUp, tree.dictionary_size + tree.max_match);
  pool.tail_warm_up = TailWarmUp::none;
  pool.settle_every = s.settle_every != 0 ? s.settle_every : kSettleEvery;
  pool.claimed = 0;
  pool.released = 0;
  pool.stopping = false;
  pool.main_waiting = false;
  pool.counts = SplitCounts{};
  pool.stop_now.store(false);
  for (ChunkSlot& slot : pool.slots) slot.state = ChunkState::free;

  ActiveSearch& active = active_search();
  if (!active.handler_registered) {
    platform::register_helper_stop(&stop_split_search_at_exit);
    active.handler_registered = true;
  }
  active.pool = &pool;
  active.owner = &owner;
  pool.threads.clear();
  pool.threads.resize(pool.workers);
  for (unsigned k = 0; k < pool.workers; ++k) {
    {
      std::lock_guard guard(pool.lock);
      ++pool.running;
    }
    auto* start = new HelperStart{&pool, k};
    if (!pool.threads[k].start(&helper_entry, start)) {
      delete start;
      std::lock_guard guard(pool.lock);
      --pool.running;
    }
  }
  return pool;
}

}  // namespace

SplitSearch::SplitSearch(Engine& engine)
    : engine_(engine), pool_(start_pool(engine)), check_(engine.split.check_against_tree) {
  const uint64_t m = engine.matcher->max_match;
  // The first decision at or past this lies before the last longest match
  // (decisions are at most M - 1 apart), where every answer is still a
  // pure function of the bytes.
  tail_from_ = pool_.prove_all_from;
  tail_lengths_.reserve(2 * m + 1);
  tail_distances_.reserve(2 * m + 1);
  tail_proven_.reserve(2 * m + 1);
}

SplitSearch::~SplitSearch() {
  stop_helpers(pool_, nullptr);
  for (platform::HelperThread& thread : pool_.threads) thread.join();
  pool_.threads.clear();
  ActiveSearch& active = active_search();
  if (active.pool == &pool_) active.pool = nullptr;
  engine_.split_counts += pool_.counts;
  engine_.split_counts += own_counts_;
  ++engine_.split_counts.files;
}

void SplitSearch::release_held_chunk() {
  if (!holding_chunk_) return;
  pool_.slots[(chunk_index_ - 1) % pool_.slots.size()].state = ChunkState::free;
  ++pool_.released;
  // One slot more frees one chunk for one helper: waking the others would
  // only send them back to sleep, on this thread's time.
  pool_.work.notify_one();
  holding_chunk_ = false;
}

template <class Ready>
void SplitSearch::wait_until(std::unique_lock<std::mutex>& guard, Ready ready) {
  if (ready()) return;
  SplitPool& pool = pool_;
  pool.main_waiting = true;
  // An interruption is taken while waiting, outside the lock, as in a read
  // that takes long.
  while (!pool.result.wait_for(guard, std::chrono::milliseconds(20), ready)) {
    guard.unlock();
    platform::poll_break();
    guard.lock();
  }
  pool.main_waiting = false;
}

void SplitSearch::next_answers(uint64_t position) {
  SplitPool& pool = pool_;
  std::unique_lock guard(pool.lock);
  if (holding_chunk_ && position >= chunk_end_) {
    // Past the chunk being read: it goes back once its helper is done.
    const ChunkSlot& done = pool.slots[(chunk_index_ - 1) % pool.slots.size()];
    wait_until(guard, [&] { return done.state != ChunkState::working; });
    release_held_chunk();
  }
  if (!holding_chunk_) {
    if (pool.claimed == chunk_index_ && pool.running == 0) {
      // No helper could be started: this thread searches the chunk itself.
      search_next_chunk(pool, pool.tail, guard);
    }
    wait_until(guard, [&] { return pool.claimed > chunk_index_; });
    const ChunkSlot& slot = pool.slots[chunk_index_ % pool.slots.size()];
    holding_chunk_ = true;
    held_.begin = chunk_index_ * pool.chunk;
    held_.end = held_.begin;
    held_.lengths = slot.lengths.get();
    held_.distances = slot.distances.get();
    proven_ = slot.proven.get();
    chunk_end_ = std::min<uint64_t>(held_.begin + pool.chunk, pool.covered);
    ++chunk_index_;
  }
  // The answers settled so far, up to the position (or the whole chunk,
  // when the position lies past it).  A chunk whose read failed still gives
  // the answers settled before the failure, so that the read error comes at
  // the same point however the threads ran.
  const ChunkSlot& slot = pool.slots[(chunk_index_ - 1) % pool.slots.size()];
  const uint64_t wanted = std::min(position, chunk_end_ - 1);
  const auto settled_end = [&] { return std::min(chunk_end_, held_.begin + slot.ready.load()); };
  wait_until(guard, [&] { return slot.state != ChunkState::working || settled_end() > wanted; });
  const bool failed = slot.state == ChunkState::failed && settled_end() <= wanted;
  held_.end = slot.state == ChunkState::done ? chunk_end_ : settled_end();
  if (held_.end < chunk_end_) ++pool.counts.partial_reads;
  guard.unlock();
  if (failed) fail_input_read(engine_);
}

void SplitSearch::refilled(unsigned got) {
  // The file must bring the bytes it had when the job began, no more, no
  // fewer: the helpers read that file.
  const uint64_t d = engine_.matcher->dictionary_size;
  const uint64_t left = pool_.size - read_;
  if (got != std::min(d, left)) fail_input_read(engine_);
  read_ += got;
}

void SplitSearch::mismatch() { fail_input_read(engine_); }

void SplitSearch::count_differing_answer() { ++own_counts_.answers_differing; }

void SplitSearch::compare_with_tree(MatchTree& tree, unsigned len, unsigned distance, bool proven) {
  if (position_ == 0) {
    tree.insert();
  } else {
    // The tree steps on from its own answer, as on one thread; the parse
    // reads the helpers'.
    tree.match_pos = tree_match_pos_;
    step_tree(tree);
  }
  tree_match_pos_ = tree.match_pos;
  ++own_counts_.answers_checked;
  const bool same_distance = len < 3 || tree.cur_pos - tree.match_pos == distance;
  if (tree.match_len != len || (proven && !same_distance)) ++own_counts_.answers_differing;
  earlier_distance_is_tree_s_ = latest_distance_is_tree_s_;
  latest_distance_is_tree_s_ = same_distance;
  tree.match_len = len;
  tree.match_pos = len >= 3 ? tree.cur_pos - distance : tree.cur_pos - 1;
}

namespace {

// Runs the rest of the parse from its decision at the tree's position with
// `search` (warmed up to that position), keeping every answer; false when
// one the parse will use is not proven.  Mirrors parse_loop in parse.cpp.
bool run_end(PartialSearch& search, std::vector<uint8_t>& lengths, std::vector<uint16_t>& distances,
             std::vector<uint8_t>& proven) {
  MatchTree& t = search.tree;
  const auto keep = [&] {
    lengths.push_back(static_cast<uint8_t>(t.match_len - 1));
    distances.push_back(static_cast<uint16_t>(search.distance()));
    proven.push_back(search.proven() ? 1 : 0);
  };
  const auto cut = [&] {
    if (static_cast<int32_t>(t.match_len) > t.bytes_ahead) t.match_len = static_cast<unsigned>(t.bytes_ahead);
  };
  while (t.bytes_ahead > 0) {
    const unsigned previous_len = t.match_len;
    search.advance();
    keep();
    cut();
    if (!(t.match_len > previous_len || previous_len < 3)) {
      for (unsigned i = 1; i < previous_len; ++i) {
        search.advance();
        keep();
      }
      cut();
    }
    if (t.match_len >= 3 && !search.proven()) return false;
  }
  return true;
}

}  // namespace

void SplitSearch::prepare_tail(MatchTree& tree) {
  SplitPool& pool = pool_;
  PartialSearch& search = pool.tail;
  const uint64_t at = position_;
  const unsigned d = tree.dictionary_size;
  const unsigned m = tree.max_match;
  uint64_t warm_up = pool.tail_warm_up_length;
  ++own_counts_.tails;
  // A helper may have warmed the search up to the end's first position, or
  // be at it: then only the few positions from there to here are left.
  bool warmed;
  {
    std::unique_lock guard(pool.lock);
    wait_until(guard, [&] { return pool.tail_warm_up != TailWarmUp::running; });
    warmed = pool.tail_warm_up == TailWarmUp::ready;
    pool.tail_warm_up = TailWarmUp::spent;
  }
  if (warmed) ++own_counts_.tails_warmed;
  for (;;) {
    uint64_t from;
    if (warmed) {
      from = pool.tail_warm_up_from;
      warmed = false;
    } else {
      from = at > warm_up ? at - warm_up : 0;
      search.begin(*pool.input, pool.size, from);
    }
    while (search.position < at) search.advance();
    if (search.read_failed) fail_input_read(engine_);
    // From here on the search sees the parse's own buffer, with what lies
    // behind the input's end, and the parse's own state.
    MatchTree& t = search.tree;
    std::memcpy(t.text, tree.text, 2 * d + m + 8);
    t.bytes_ahead = tree.bytes_ahead;
    t.match_len = tree.match_len;
    t.match_pos = tree.match_pos;
    search.next_read = read_;
    tail_lengths_.clear();
    tail_distances_.clear();
    tail_proven_.clear();
    const bool proven = run_end(search, tail_lengths_, tail_distances_, tail_proven_);
    if (search.read_failed) fail_input_read(engine_);
    if (proven) break;
    ++own_counts_.tail_escalations;
    if (from == 0) break;  // not reached: from the start every answer is proven
    warm_up *= 4;
  }
  tail_ready_ = true;
  tail_start_ = at + 1;
  // The chunk being read stays held until the answers switch over.
  {
    std::lock_guard guard(pool.lock);
    release_held_chunk();
    // No helper needs to take any further chunk.
    request_stop(pool);
  }
  held_.begin = tail_start_;
  held_.end = tail_start_ + tail_lengths_.size();
  held_.lengths = tail_lengths_.data();
  held_.distances = tail_distances_.data();
  proven_ = tail_proven_.data();
}

}  // namespace qz::codec

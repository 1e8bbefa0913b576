// Helper threads that decode the entries of an archive ahead of the main
// thread.
#include "ops/decode_ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "codec/coder_job.h"
#include "codec/engine.h"
#include "format/entry_header.h"
#include "format/entry_place.h"
#include "ops/helper_pool.h"
#include "platform/direct_write.h"
#include "platform/helper_thread.h"
#include "platform/process.h"
#include "platform/read_at.h"
#include "platform/stream.h"
#include "shared/run_state.h"
#include "shared/services.h"

namespace qz {

DecodingAheadState g_decoding;

namespace {

// What the helpers' jobs hold at once, whatever the entry sizes: the
// compressed bytes they read and, for E, the bytes they made.
constexpr size_t kHelperMemory = size_t{32} << 20;
// The most one job may hold; a larger entry is the main thread's.
constexpr size_t kLargestJob = size_t{8} << 20;
// Kept back for the job the main thread takes next, so that it never waits
// for memory that only later jobs hold: some job always goes on.
constexpr size_t kReserve = kLargestJob;
// "-lz5-" reads its bytes outside the bit reader's budget, and damaged
// data may read on past its end: a few bytes more are read, and a job that
// wants more than that is left to the main thread.
constexpr size_t kInputSpare = 256;
// The last match of a job may reach past the original size.
constexpr size_t kOutputSpare = 1024;
// Results a helper may have waiting: enough to ride out a few large entries.
constexpr unsigned kSlotsPerHelper = 4;
// Each slot keeps a block of its own for the jobs that fit in it, so that
// the many small entries of an archive cost no system call each.
constexpr size_t kSlotBlock = size_t{64} << 10;
constexpr unsigned kMostHelpers = 16;
// The helpers read the archive's headers in blocks of this size.
constexpr size_t kHeaderBlock = size_t{64} << 10;
static_assert(kHeaderBlock >= 2 * kHeaderBufferSize, "a block holds more than one header");
// An entry up to this size that a helper has not finished yet is quicker
// decoded by the main thread than waited for (a helper may be off its
// processor for a while); the helper's work is dropped.
constexpr uint32_t kNotWorthWaiting = uint32_t{64} << 10;
// The main thread compares the bytes a helper used with its own read of
// them in blocks of this size.
constexpr size_t kCompareBlock = size_t{64} << 10;

static_assert(kHelperMemory >= kReserve + kLargestJob + kMostHelpers * kSlotsPerHelper * kSlotBlock,
              "the reserve, the slots' blocks and one more job fit");

// A job that meets a fatal condition, or that is no longer wanted, ends by
// this exception, on its helper's thread only.
struct JobEnded {};
[[noreturn]] void end_job(Fatal, const char*) { throw JobEnded{}; }

enum class SlotState : uint8_t { idle, working, done, failed, main_thread };

struct Slot {
  EntryPlace place;
  uint16_t method = 0;
  SlotState state = SlotState::idle;
  uint64_t job = 0;  // the job's number
  // Set by the main thread for a job it has gone past while a helper still
  // works on it: the helper ends it at its next tick and frees the slot.
  std::atomic<bool> unwanted{false};
  uint8_t* block = nullptr;   // the slot's own block (kSlotBlock bytes), once used
  bool in_block = false;      // the job's input and output lie in it
  uint8_t* input = nullptr;   // the compressed bytes read (platform::map_pages)
  size_t input_mapped = 0;
  size_t input_read = 0;      // bytes the read gave
  size_t input_used = 0;      // bytes the decoder took
  uint8_t* output = nullptr;  // the decoded bytes (E), or null
  size_t output_mapped = 0;
  size_t output_used = 0;
  size_t held = 0;            // bytes of the budget the slot counts
  // For each tick, the decoded bytes written before it (E; T counts them).
  std::vector<uint32_t> tick_points;
  uint32_t ticks = 0;
  uint16_t crc = 0;
  bool exhausted = false;
};

struct Helper;

}  // namespace

// The shared part, guarded by `lock`.  Job k (the k-th entry after the one
// the helpers started behind) lives in slot k % slots.size(); a helper may
// claim job k only once the main thread is done with job k - slots and that
// slot's helper has let it go, and only while the budget has room for it.
struct DecodeAhead {
  std::mutex lock;
  std::condition_variable work;    // helpers wait here for a job
  std::condition_variable result;  // the main thread waits here for its job
  bool main_waiting = false;
  std::vector<Slot> slots;
  std::vector<std::unique_ptr<Helper>> helpers;
  const platform::Stream* archive = nullptr;
  bool with_output = false;
  // The next entry nobody has claimed, found by its header's bytes: a
  // block of the archive read at once, which holds the headers of many
  // small entries.
  std::vector<uint8_t> header_bytes;
  uint64_t header_bytes_at = 0;  // the archive offset of its first byte
  size_t header_bytes_read = 0;  // its bytes read (fewer at the end)
  bool more = false;  // `next` is an entry
  EntryPlace next;
  uint64_t claimed = 0;  // jobs claimed, by helpers or the main thread
  uint64_t taken = 0;    // jobs the main thread is done with
  uint64_t used = 0;     // results the main thread used
  uint64_t decoded = 0;  // jobs the helpers finished with a result
  unsigned sleeping = 0;  // helpers waiting for a job
  // Bytes that jobs may still count; below 0 only while the job the main
  // thread takes next uses the reserve.
  int64_t budget_left = 0;
  bool stopping = false;
  std::atomic<bool> stop_requested{false};
  unsigned running = 0;  // helper threads that have not returned
  std::vector<uint8_t> compare;  // the main thread's block for its own read
};

namespace {

// Under the lock: the entry at `header_offset` becomes the next job, when
// its header can be read there.
void find_next(DecodeAhead& c, uint32_t header_offset) {
  // A whole header buffer's worth from the header on must be in the block,
  // unless the block reaches the end of the archive.
  const uint64_t end = c.header_bytes_at + c.header_bytes_read;
  const bool at_end = c.header_bytes_read < c.header_bytes.size();
  if (header_offset < c.header_bytes_at || header_offset >= end ||
      (!at_end && end - header_offset < kHeaderBufferSize)) {
    const long got = platform::read_at(*c.archive, header_offset, c.header_bytes.data(), c.header_bytes.size());
    c.header_bytes_at = header_offset;
    c.header_bytes_read = got > 0 ? static_cast<size_t>(got) : 0;
  }
  const size_t from = static_cast<size_t>(header_offset - c.header_bytes_at);
  c.more = from < c.header_bytes_read &&
           locate_entry(c.header_bytes.data() + from, c.header_bytes_read - from, header_offset, c.next);
}

size_t input_bytes(const EntryPlace& place, uint16_t method) {
  return place.packed_size + (method == codec::kLz5 ? kInputSpare : 0);
}

// The memory a helper's job for this entry holds, or 0 when the entry is
// the main thread's (stored data, an unknown method, too large).
size_t job_need(const DecodeAhead& c, const EntryPlace& place, uint16_t method) {
  if (method == codec::kStored || method == codec::kLz4 || method >= codec::kUnknown) return 0;
  size_t need = platform::page_rounded(input_bytes(place, method));
  if (c.with_output) need += platform::page_rounded(size_t{place.original_size} + kOutputSpare);
  return need <= kLargestJob ? need : 0;
}

Slot& slot_of(DecodeAhead& c, uint64_t job) { return c.slots[job % c.slots.size()]; }

// Under the lock: whether the next job may be claimed now.
bool next_claimable(DecodeAhead& c) {
  if (!c.more || c.claimed >= c.taken + c.slots.size()) return false;
  if (slot_of(c, c.claimed).state != SlotState::idle) return false;
  const size_t need = job_need(c, c.next, codec::method_number(c.next.method));
  return need == 0 || c.claimed == c.taken || static_cast<int64_t>(need) <= c.budget_left;
}

// Under the lock: the next job into its slot, as `state`, and the entry
// after it found.
Slot& claim_next(DecodeAhead& c, SlotState state) {
  Slot& slot = slot_of(c, c.claimed);
  slot.place = c.next;
  slot.method = codec::method_number(c.next.method);
  slot.state = state;
  slot.job = c.claimed;
  slot.unwanted.store(false, std::memory_order_relaxed);
  ++c.claimed;
  find_next(c, c.next.next_header);
  return slot;
}

// The pages the slot's job mapped for itself (none when it lay in the
// slot's own block).
void unmap_job(Slot& slot) {
  if (slot.in_block) return;
  platform::unmap_pages(slot.input, slot.input_mapped);
  platform::unmap_pages(slot.output, slot.output_mapped);
}

// Under the lock: the slot's memory goes back to the system and the budget
// (its own block stays for the next job).
void free_slot(DecodeAhead& c, Slot& slot) {
  unmap_job(slot);
  slot.in_block = false;
  slot.input = slot.output = nullptr;
  slot.input_mapped = slot.output_mapped = 0;
  c.budget_left += static_cast<int64_t>(slot.held);
  slot.held = 0;
  slot.tick_points.clear();
  slot.ticks = 0;
  slot.state = SlotState::idle;
}

// One helper thread with its own engine and input stream.  Its ticks go to
// the slot's tick points.
struct Helper final : codec::TickHook {
  DecodeAhead* owner = nullptr;
  std::unique_ptr<codec::Crc16> crc;
  std::unique_ptr<codec::Engine> engine;
  platform::Stream* input = nullptr;
  platform::HelperThread thread;
  Slot* slot = nullptr;

  ~Helper() {
    if (input != nullptr) platform::close_stream(input);
  }

  void tick(codec::Engine& e) override {
    if (owner->with_output) slot->tick_points.push_back(static_cast<uint32_t>(e.decoded_used));
    ++slot->ticks;
    if (owner->stop_requested.load(std::memory_order_relaxed) || slot->unwanted.load(std::memory_order_relaxed)) {
      throw JobEnded{};
    }
  }

  // Made on the helper's own thread, so that the main thread does not wait
  // for the tables of sixteen engines.
  bool set_up() {
    try {
      crc = std::make_unique<codec::Crc16>();
      crc->make_table(codec::running_crc().polynomial());
      engine = std::make_unique<codec::Engine>(*crc);
      engine->tick_hook = this;
      input = platform::memory_stream(nullptr, 0);
      return input != nullptr;
    } catch (...) {
      return false;
    }
  }

  // Reads and decodes the slot's entry; false when the result cannot be
  // used (the main thread then decodes the entry itself).
  bool decode(Slot& s) {
    slot = &s;
    const size_t want = input_bytes(s.place, s.method);
    if (s.in_block) {
      if (s.block == nullptr) s.block = platform::map_pages(kSlotBlock);
      if (s.block == nullptr) return false;
      s.input = s.block;
      s.input_mapped = platform::page_rounded(want);
      if (owner->with_output) {
        s.output = s.block + s.input_mapped;
        s.output_mapped = kSlotBlock - s.input_mapped;
      }
    } else {
      s.input_mapped = platform::page_rounded(want);
      s.input = platform::map_pages(s.input_mapped);
      if (s.input == nullptr) return false;
      if (owner->with_output) {
        s.output_mapped = platform::page_rounded(size_t{s.place.original_size} + kOutputSpare);
        s.output = platform::map_pages(s.output_mapped);
        if (s.output == nullptr) return false;
      }
    }
    const long got = platform::read_at(*owner->archive, s.place.data_offset, s.input, want);
    if (got < 0) return false;
    s.input_read = static_cast<size_t>(got);
    codec::Engine& e = *engine;
    input->aim_memory(s.input, s.input_read);
    e.decoded_memory = s.output;
    e.decoded_room = s.output_mapped;
    codec::CoderJob job;
    job.input = input;
    job.output = nullptr;
    job.original_size = s.place.original_size;
    job.packed_size = s.place.packed_size;
    job.dictionary_bits = codec::dictionary_bits_of(s.method);
    job.method = s.method;
    try {
      if (owner->with_output) s.tick_points.reserve(s.place.original_size / (1u << (job.dictionary_bits & 15)) + 2);
      codec::decode_job(e, job);
    } catch (...) {
      return false;
    }
    // A job that wanted more bytes than were read learnt nothing about the
    // ones it did not get.
    if (e.output_overflow || input->eof() || input->error()) return false;
    s.input_used = s.input_read - static_cast<size_t>(input->count);
    s.output_used = e.decoded_used;
    s.crc = job.crc;
    s.exhausted = e.data_exhausted;
    return true;
  }
};

// A result waiting for the main thread keeps the pages of its bytes only.
void shrink_result(Slot& s) {
  if (s.in_block) return;
  const size_t keep_in = platform::page_rounded(s.input_used);
  if (keep_in < s.input_mapped) {
    platform::unmap_pages(s.input, s.input_mapped, keep_in);
    s.input_mapped = keep_in;
    if (keep_in == 0) s.input = nullptr;
  }
  const size_t keep_out = platform::page_rounded(s.output_used);
  if (keep_out < s.output_mapped) {
    platform::unmap_pages(s.output, s.output_mapped, keep_out);
    s.output_mapped = keep_out;
    if (keep_out == 0) s.output = nullptr;
  }
}

// Under the lock: whether half the ring is free, so that helpers asleep
// wake once per batch of entries, not for each one.
bool batch_free(const DecodeAhead& c) { return c.claimed + c.slots.size() / 2 <= c.taken + c.slots.size(); }

void run_helper(void* context) {
  Helper& helper = *static_cast<Helper*>(context);
  DecodeAhead& c = *helper.owner;
  set_thread_fatal_handler(&end_job);
  const bool ready = helper.set_up();
  std::unique_lock guard(c.lock);
  for (;;) {
    if (!c.stopping && ready && !next_claimable(c)) {
      // A helper that finds every slot in use sleeps until half of them
      // are free again, so that the threads wake once per batch of
      // entries, not for each one.
      const bool ring_full = c.claimed >= c.taken + c.slots.size();
      ++c.sleeping;
      c.work.wait(guard, [&] {
        return c.stopping || (next_claimable(c) && (!ring_full || batch_free(c)));
      });
      --c.sleeping;
    }
    if (c.stopping || !ready) break;
    const size_t need = job_need(c, c.next, codec::method_number(c.next.method));
    if (need == 0) {
      // The main thread's: nothing to do but keep the order.
      claim_next(c, SlotState::main_thread);
      continue;
    }
    Slot& slot = claim_next(c, SlotState::working);
    slot.in_block = need <= kSlotBlock;
    slot.held = slot.in_block ? 0 : need;
    c.budget_left -= static_cast<int64_t>(slot.held);
    guard.unlock();
    const bool decoded = helper.decode(slot);
    if (decoded) shrink_result(slot);
    guard.lock();
    const size_t held = slot.in_block ? 0 : slot.input_mapped + slot.output_mapped;
    c.budget_left += static_cast<int64_t>(slot.held) - static_cast<int64_t>(held);
    slot.held = held;
    if (slot.unwanted.load(std::memory_order_relaxed)) {
      free_slot(c, slot);
      c.work.notify_all();
    } else {
      if (!decoded) free_slot(c, slot);
      slot.state = decoded ? SlotState::done : SlotState::failed;
      if (decoded) ++c.decoded;
      if (!decoded) c.work.notify_all();
    }
    if (c.main_waiting) c.result.notify_all();
  }
  --c.running;
  c.result.notify_all();
}

// After every helper has returned: their threads and state go.
void release_helpers(DecodeAhead* c) {
  for (auto& helper : c->helpers) helper->thread.join();
  for (Slot& slot : c->slots) {
    unmap_job(slot);
    platform::unmap_pages(slot.block, kSlotBlock);
  }
  g_decoding.ahead = nullptr;
  delete c;
}

// Under the lock: the main thread is done with job `taken`.
void release_taken(DecodeAhead& c) {
  Slot& slot = slot_of(c, c.taken);
  if (slot.state == SlotState::working) {
    // A helper still at it: it ends the job and frees the slot.
    slot.unwanted.store(true, std::memory_order_relaxed);
  } else {
    free_slot(c, slot);
  }
  ++c.taken;
  // Helpers asleep wake once there is a batch of work for them (see
  // run_helper).
  if (c.sleeping != 0 && next_claimable(c) && batch_free(c)) c.work.notify_all();
}

// Whether the main thread reads, at the archive stream's position, the
// very bytes the helper decoded.  The stream is left after them.
bool same_bytes(DecodeAhead& c, platform::Stream& archive, const Slot& slot) {
  c.compare.resize(kCompareBlock);
  size_t done = 0;
  while (done < slot.input_used) {
    const size_t n = std::min(kCompareBlock, slot.input_used - done);
    if (archive.read(c.compare.data(), n) != n) return false;
    if (std::memcmp(c.compare.data(), slot.input + done, n) != 0) return false;
    done += n;
  }
  return true;
}

// The result's bytes and ticks, in the order the decoder made them: its
// window leaves in whole windows each time it fills and once more at the
// end, and each tick comes after the writes made before it.
void replay(const Slot& slot, platform::Stream* out) {
  size_t written = 0;
  auto write_up_to = [&](size_t end) {
    while (written < end) {
      const size_t n = std::min(codec::kWindowSize, end - written);
      if (out != nullptr && !platform::write_direct_all(*out, slot.output + written, n)) {
        fatal_stream_error(Fatal::write_failure, out);
      }
      written += n;
    }
  };
  const bool bytes = out != nullptr && slot.output != nullptr;
  if (slot.tick_points.empty()) {
    for (uint32_t k = 0; k < slot.ticks; ++k) progress_tick(0);
  }
  for (uint32_t point : slot.tick_points) {
    if (bytes) write_up_to(point);
    progress_tick(0);
  }
  if (bytes) write_up_to(slot.output_used);
}

}  // namespace

void start_decoding_ahead(const EntryHeader& entry, bool with_output) {
  // Helpers left from another archive (a caller that never stopped them)
  // would read a stream that is no longer the run's.
  if (g_decoding.ahead != nullptr && g_decoding.ahead->archive != g_run.archive_stream) stop_decoding_ahead();
  if (g_decoding.ahead != nullptr || g_run.archive_stream == nullptr) return;
  const unsigned threads = platform::worker_threads();
  if (threads < 2) return;
  uint8_t probe = 0;
  if (platform::read_at(*g_run.archive_stream, 0, &probe, 1) != 1) return;
  const unsigned helpers = std::min(threads - 1, kMostHelpers);

  // Kept on the heap until stopped: a fatal error ends the process with the
  // helpers still there, and the exit handler stops them first.
  auto* c = new DecodeAhead;
  c->archive = g_run.archive_stream;
  c->with_output = with_output;
  c->header_bytes.resize(kHeaderBlock);
  c->slots = std::vector<Slot>(helpers * kSlotsPerHelper);
  c->budget_left = static_cast<int64_t>(kHelperMemory - kReserve - c->slots.size() * kSlotBlock);
  find_next(*c, entry.next_header);
  if (!g_decoding.stop_registered) {
    platform::register_helper_stop(&stop_decoding_ahead_at_exit);
    g_decoding.stop_registered = true;
  }
  g_decoding.ahead = c;
  for (unsigned k = 0; k < helpers; ++k) {
    auto helper = std::make_unique<Helper>();
    helper->owner = c;
    {
      std::lock_guard guard(c->lock);
      ++c->running;
    }
    if (!helper->thread.start(&run_helper, helper.get())) {
      std::lock_guard guard(c->lock);
      --c->running;
      break;
    }
    c->helpers.push_back(std::move(helper));
  }
  if (c->helpers.empty()) {
    std::lock_guard guard(c->lock);
    ask_helpers_to_stop(*c);
  }
}

bool replay_decoded_ahead(const EntryHeader& entry, codec::CoderJob& job, bool& data_exhausted) {
  DecodeAhead* ahead = g_decoding.ahead;
  if (ahead == nullptr || ahead->archive != g_run.archive_stream) return false;
  DecodeAhead& c = *ahead;
  platform::Stream& archive = *g_run.archive_stream;
  const int64_t data_offset = archive.tell();
  std::unique_lock guard(c.lock);
  if (c.stopping) return false;
  for (;;) {
    // The jobs of entries the main thread went past without decoding.
    while (c.taken < c.claimed && slot_of(c, c.taken).place.data_offset < static_cast<uint64_t>(data_offset)) {
      release_taken(c);
    }
    if (c.taken < c.claimed) break;
    // No helper got this far: the entries up to this one are the main
    // thread's.  Each takes its turn in the ring, once the helper of a job
    // the main thread went past has let the slot go; meanwhile the helpers
    // may claim the next ones, so the walk starts again after every wait.
    if (!c.more || c.next.data_offset > static_cast<uint64_t>(data_offset)) return false;
    if (slot_of(c, c.claimed).state != SlotState::idle) {
      c.main_waiting = true;
      wait_for_helpers(c, guard, [&] {
        return c.claimed != c.taken || slot_of(c, c.claimed).state == SlotState::idle;
      });
      c.main_waiting = false;
      continue;
    }
    const bool this_entry = c.next.data_offset == static_cast<uint64_t>(data_offset);
    claim_next(c, SlotState::main_thread);
    release_taken(c);
    if (this_entry) return false;
  }
  Slot& slot = slot_of(c, c.taken);
  // An entry before the first job (the one the helpers started behind).
  if (slot.place.data_offset > static_cast<uint64_t>(data_offset)) return false;
  if (slot.place.packed_size != entry.packed_size || slot.place.original_size != entry.original_size ||
      slot.method != job.method) {
    // The helpers' walk does not meet the reader's: they would be of no use.
    ask_helpers_to_stop(c);
    return false;
  }
  if (slot.state == SlotState::working && entry.original_size <= kNotWorthWaiting) {
    release_taken(c);
    return false;
  }
  c.main_waiting = true;
  wait_for_helpers(c, guard, [&] { return slot.state != SlotState::working; });
  c.main_waiting = false;
  if (slot.state != SlotState::done) {
    release_taken(c);
    return false;
  }
  guard.unlock();
  const bool same = same_bytes(c, archive, slot);
  if (same) {
    replay(slot, job.output);
    job.crc = slot.crc;
    codec::running_crc().set(slot.crc);
    data_exhausted = slot.exhausted;
  } else {
    // Changed since the helper read it: the main thread decodes what is
    // there now, from the start of the data.
    archive.seek(data_offset, 0);
  }
  guard.lock();
  if (same) ++c.used;
  release_taken(c);
  return same;
}

uint64_t results_decoded_ahead() {
  DecodeAhead* c = g_decoding.ahead;
  if (c == nullptr) return 0;
  std::lock_guard guard(c->lock);
  return c->decoded;
}

uint64_t results_used_ahead() {
  DecodeAhead* c = g_decoding.ahead;
  if (c == nullptr) return 0;
  std::lock_guard guard(c->lock);
  return c->used;
}

void stop_decoding_ahead() {
  DecodeAhead* c = g_decoding.ahead;
  if (c == nullptr) return;
  stop_helpers(*c);
  release_helpers(c);
}

void stop_decoding_ahead_at_exit() {
  DecodeAhead* c = g_decoding.ahead;
  if (c == nullptr) return;
  if (stop_helpers_at_exit(*c)) release_helpers(c);
}

}  // namespace qz

// Helper threads that compress small files ahead of the main thread.
#include "ops/compress_ahead.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "codec/engine.h"
#include "codec/match_tree.h"
#include "codec/split_search.h"
#include "codec/static_encoder.h"
#include "ops/add.h"
#include "ops/ahead_account.h"
#include "ops/helper_pool.h"
#include "platform/helper_thread.h"
#include "platform/process.h"
#include "select/file_list.h"

namespace qz {

namespace {

// A helper reads its file in pieces of kAheadFeedBytes: enough for several
// reads of the encoder (one dictionary each) between two reads of the file.
// The encoder never writes more than the file's size (its budget); the
// spare bytes only keep a memory stream from ever reaching its end.
constexpr size_t kOutputSpare = 64;
// A job's output is mapped as large as the file but counted as it grows:
// between two reads the encoder finishes at most a block or two (tens of
// KiB), so a job counts what it wrote and this margin, and asks for more
// at a read that comes within the margin of what it counts.
constexpr size_t kOutputMargin = size_t{64} << 10;
constexpr size_t kFirstOutput = 2 * kOutputMargin;
// The job the main thread takes next counts from the reserve, as much as
// its whole output.
static_assert(kAheadReserve >= kLargestAhead + kOutputSpare + (size_t{64} << 10), "the reserve holds a whole job");
// Results a helper may have waiting: enough to ride out a few slow files.
constexpr unsigned kSlotsPerHelper = 4;
// Fewer jobs than this, and together fewer bytes than kFewestBytes, are
// not worth the threads and their memory.
constexpr unsigned kFewestFiles = 16;
constexpr uint64_t kFewestBytes = uint64_t{256} << 10;

// Whether a helper may take the file: unmatched, and at most `largest`
// bytes when the directory search saw it.  (The helper checks the size it
// opens again.)
bool helper_may_take(const FileNode* node, uint64_t largest) {
  return node->matched == 0 && node->size != 0 && node->size <= largest;
}

// The first file from `node` on that a helper may take: the jobs, in the
// order the main thread adds them.
const FileNode* next_job(const FileNode* node, uint64_t largest) {
  while (node != nullptr && !helper_may_take(node, largest)) node = node->next;
  return node;
}

// Room for a job's output: up to the file's size.
size_t job_bytes(const FileNode* node) { return static_cast<size_t>(node->size) + kOutputSpare; }
// What a job counts when it starts.
size_t first_held(const FileNode* node) { return platform::page_rounded(std::min(job_bytes(node), kFirstOutput)); }

enum class SlotState : uint8_t { waiting, working, done, failed, main_thread };

struct Slot {
  const FileNode* node = nullptr;
  SlotState state = SlotState::main_thread;
  PackedFile result;
  uint64_t job = 0;           // the job's number
  uint8_t* output = nullptr;  // the encoder's bytes (platform::map_pages), or null
  size_t mapped = 0;          // bytes mapped at `output`
  std::vector<uint32_t> tick_points;
};

struct Helper;

}  // namespace

// The shared part: which file is whose, guarded by `lock`.  Job k (the k-th
// file from the start that a helper may take) lives in slot k %
// slots.size() from the time the main thread has released job k - slots;
// a helper claims it there while the account has room for it.
struct CompressAhead {
  std::mutex lock;
  // Helpers wait on `work` for slots to claim; the main thread waits on
  // `result` for the job it wants.  Each side wakes the other only when
  // that can help it on.
  std::condition_variable work;
  std::condition_variable result;
  bool main_waiting = false;
  std::vector<Slot> slots;
  std::vector<std::unique_ptr<Helper>> helpers;
  const FileNode* cursor = nullptr;  // the first job without a slot
  uint64_t assigned = 0;             // jobs given a slot
  uint64_t front = 0;                // jobs claimed from the start, in order
  uint64_t unclaimed = 0;            // jobs waiting in slots to be claimed
  uint64_t taken = 0;                // jobs the main thread is done with
  unsigned horizon = 1;              // unclaimed jobs a helper chooses among
  // What the jobs count (at most what each has mapped), in the run's
  // memory account.
  AheadAccount account;
  // The files the helpers do not take that are large enough for a split
  // search, in list order, and the first the main thread has not written.
  std::vector<const FileNode*> split_files;
  size_t next_split = 0;
  const FileNode* splitting = nullptr;  // the main thread's file being split
  unsigned split_threads = 1;          // for a split search beside the helpers
  unsigned run_split_threads = 1;      // the run's, given back at the stop
  uint64_t run_answer_budget = 0;      // the same for the split's answers
  unsigned waiting_for_budget = 0;   // helpers asleep until a waiting job fits
  unsigned waiting_for_slots = 0;    // helpers asleep until jobs wait in slots
  unsigned waiting_to_grow = 0;      // helpers asleep until their job may count more
  bool stopping = false;
  // `stopping` for a helper in the middle of a file, read without the lock.
  std::atomic<bool> stop_requested{false};
  unsigned running = 0;  // helper threads that have not returned
  int method = 0;
  uint64_t largest = 0;  // the largest file that is a job
};

namespace {

// A helper's job asks to count `want` bytes for its output, waiting while
// the account has no room for them.  False when the helpers are stopping.
bool grow_job(CompressAhead& c, Slot& slot, size_t want) {
  std::unique_lock guard(c.lock);
  for (;;) {
    if (c.stopping) return false;
    const size_t held = c.account.counted(slot.job);
    if (c.account.may_count(slot.job, want > held ? want - held : 0, c.taken)) {
      c.account.set(slot.job, want);
      return true;
    }
    ++c.waiting_to_grow;
    c.work.wait(guard);
    --c.waiting_to_grow;
  }
}

// One helper thread with its own engine, memory streams and input piece.
// Only the thread uses them once it runs; the main thread made and will
// free them.  Its ticks go to the slot's tick points; each also gives the
// input stream the file's next bytes.
struct Helper final : codec::TickHook {
  CompressAhead* owner = nullptr;
  codec::Crc16 crc;
  std::unique_ptr<codec::Engine> engine;
  platform::Stream* input = nullptr;
  platform::Stream* output = nullptr;
  platform::HelperThread thread;
  // The file being compressed and what of it is in `feed`.
  platform::HelperFile file;
  std::vector<uint8_t> feed;
  uint64_t fed = 0;          // bytes of the file read so far
  bool file_ended = false;   // a read came short: the file has no more
  bool broken = false;       // a read failed, or the helpers are stopping
  Slot* slot = nullptr;      // the job

  ~Helper() {
    platform::close_stream(input);
    platform::close_stream(output);
  }

  // Keeps at least one read of the encoder in the input stream until the
  // file ends: what is left moves to the front and the file fills the rest.
  bool top_up() {
    const size_t left = static_cast<size_t>(input->count);
    if (file_ended || left >= engine->matcher->dictionary_size) return true;
    std::memmove(feed.data(), input->ptr, left);
    const long got = file.read(feed.data() + left, feed.size() - left);
    if (got < 0) return false;
    fed += static_cast<uint64_t>(got);
    file_ended = static_cast<size_t>(got) < feed.size() - left;
    input->aim_memory(feed.data(), left + static_cast<size_t>(got));
    return true;
  }

  // Counts more of the output when it comes within the margin of what the
  // job counts.
  bool enough_counted(size_t written) {
    // Only this thread changes what its job counts while the job runs.
    const size_t held = owner->account.counted(slot->job);
    if (held >= slot->mapped || written + kOutputMargin <= held) return true;
    const size_t want = std::min(slot->mapped, platform::page_rounded(written + 2 * kOutputMargin));
    return grow_job(*owner, *slot, want);
  }

  void tick(codec::Engine& e) override {
    const auto written = static_cast<size_t>(e.output->tell());
    slot->tick_points.push_back(static_cast<uint32_t>(written));
    if (owner->stop_requested.load(std::memory_order_relaxed) || !enough_counted(written) || !top_up()) {
      broken = true;
      e.output_overflow = true;  // ends the job after its current symbol
    }
  }

  // Compresses the slot's file into the slot; false when the file does not
  // qualify (the main thread then does it all).
  bool compress(Slot& slot) {
    PackedFile& r = slot.result;
    slot.tick_points.clear();
    if (!file.open(slot.node->walk_path, slot.node->size)) return false;
    const uint64_t size = file.identity().size;
    r.identity = file.identity();
    slot.output = size == 0 ? nullptr : platform::map_pages(slot.mapped);
    if (slot.output == nullptr) {
      file.close();
      return false;
    }
    fed = 0;
    file_ended = false;
    broken = false;
    input->aim_memory(feed.data(), 0);
    output->aim_memory(slot.output, size + kOutputSpare);
    this->slot = &slot;
    if (!top_up()) {
      file.close();
      return false;
    }
    codec::CoderJob job;
    job.input = input;
    job.output = output;
    job.original_size = static_cast<uint32_t>(size);
    job.method = static_cast<uint16_t>(owner->method);
    job.dictionary_bits = engine->matcher->dictionary_bits;
    codec::encode_job(*engine, job);
    file.close();
    r.packed_size = job.packed_size;
    r.emitted = static_cast<uint32_t>(output->tell());
    r.tick_points = slot.tick_points.data();
    r.ticks = static_cast<uint32_t>(slot.tick_points.size());
    r.crc = job.crc;
    r.method = owner->method;
    r.bytes = slot.output;
    // A job that paid read the whole file, exactly the size it had when
    // opened; one that did not pay is stored by the main thread from its
    // own open of the file.
    const bool whole = job.packed_size >= size || (file_ended && fed == size && input->count == 0);
    return !broken && !output->error() && whole && r.emitted <= size;
  }
};

uint64_t wake_batch(const CompressAhead& c) { return c.slots.size() / 2; }

// Under the lock: the slot's memory goes back to the system and the budget.
void free_slot(CompressAhead& c, Slot& slot) {
  platform::unmap_pages(slot.output, slot.mapped);
  slot.output = nullptr;
  slot.mapped = 0;
  c.account.set(slot.job, 0);
}

// A job no helper may claim now.
constexpr uint64_t kNoJob = UINT64_MAX;

// Under the lock: the jobs up to `slots` past the one the main thread takes
// next get their slots, waiting to be claimed.
void fill_slots(CompressAhead& c) {
  while (c.cursor != nullptr && c.assigned < c.taken + c.slots.size()) {
    Slot& slot = c.slots[c.assigned % c.slots.size()];
    slot.node = c.cursor;
    slot.state = SlotState::waiting;
    slot.job = c.assigned;
    c.cursor = next_job(c.cursor->next, c.largest);
    ++c.assigned;
    ++c.unclaimed;
  }
}

// Under the lock: the job a helper claims next, or kNoJob.  Of the first
// jobs nobody has claimed (as many as there are helpers) the largest that
// the account has room for, so that the large files do not come last and
// leave the other helpers idle at the end.
uint64_t job_to_claim(const CompressAhead& c) {
  uint64_t best = kNoJob;
  uint64_t best_size = 0;
  unsigned seen = 0;
  for (uint64_t k = c.front; k < c.assigned && seen < c.horizon; ++k) {
    const Slot& slot = c.slots[k % c.slots.size()];
    if (slot.state != SlotState::waiting) continue;
    ++seen;
    if ((best == kNoJob || slot.node->size > best_size) &&
        c.account.may_count(k, first_held(slot.node), c.taken)) {
      best = k;
      best_size = slot.node->size;
    }
  }
  return best;
}

// Under the lock: job `k`, waiting in its slot, is claimed.
void claim(CompressAhead& c, uint64_t k, SlotState state) {
  c.slots[k % c.slots.size()].state = state;
  --c.unclaimed;
  while (c.front < c.assigned && c.slots[c.front % c.slots.size()].state != SlotState::waiting) ++c.front;
}

// After every helper has returned: their threads and state go.
void release_helpers(CompressAhead* c) {
  for (auto& helper : c->helpers) helper->thread.join();
  for (Slot& slot : c->slots) platform::unmap_pages(slot.output, slot.mapped);
  g_adding.ahead = nullptr;
  delete c;
}

// Under the lock, after the budget grew or jobs came into slots: a helper
// that sleeps for want of memory may go on.
void wake_for_budget(CompressAhead& c) {
  if (c.waiting_to_grow != 0 || (c.waiting_for_budget != 0 && job_to_claim(c) != kNoJob)) c.work.notify_all();
}

// Under the lock: whether helpers that found no job waiting may look again:
// once half the slots hold waiting jobs, so that the threads wake once per
// batch, not per file, or once no more jobs are coming.
bool slots_to_claim(const CompressAhead& c) {
  return c.unclaimed >= wake_batch(c) || (c.cursor == nullptr && c.unclaimed != 0);
}

// A result that waits for the main thread keeps only the pages of its
// bytes, which it counts; a failed job keeps nothing.  Returns the bytes kept.
size_t shrink_result(Slot& slot, bool packed) {
  const size_t keep = packed ? platform::page_rounded(slot.result.emitted) : 0;
  if (keep < slot.mapped) {
    platform::unmap_pages(slot.output, slot.mapped, keep);
    slot.mapped = keep;
    if (keep == 0) slot.output = nullptr;
  }
  return keep;
}

void run_helper(void* context) {
  Helper& helper = *static_cast<Helper*>(context);
  CompressAhead& c = *helper.owner;
  std::unique_lock guard(c.lock);
  for (;;) {
    // A helper that finds no job waiting in the slots sleeps until half of
    // them hold one again (see slots_to_claim); one that finds jobs but not
    // the memory for any of them sleeps until the main thread or another
    // helper gives back enough.
    uint64_t k = c.stopping ? kNoJob : job_to_claim(c);
    if (!c.stopping && k == kNoJob) {
      const bool for_budget = c.unclaimed != 0;
      ++(for_budget ? c.waiting_for_budget : c.waiting_for_slots);
      c.work.wait(guard, [&] {
        if (c.stopping) return true;
        if (!for_budget && !slots_to_claim(c)) return false;
        k = job_to_claim(c);
        return k != kNoJob;
      });
      --(for_budget ? c.waiting_for_budget : c.waiting_for_slots);
    }
    if (c.stopping) {
      --c.running;
      c.result.notify_all();
      return;
    }
    Slot& slot = c.slots[k % c.slots.size()];
    claim(c, k, SlotState::working);
    slot.mapped = platform::page_rounded(job_bytes(slot.node));
    c.account.set(k, first_held(slot.node));
    guard.unlock();
    const bool packed = helper.compress(slot);
    const size_t kept = shrink_result(slot, packed);
    guard.lock();
    c.account.set(slot.job, kept);
    slot.state = packed ? SlotState::done : SlotState::failed;
    if (c.main_waiting) c.result.notify_one();
    wake_for_budget(c);
  }
}

// A helper engine set up as the program's: the same method, dictionary,
// longest match and symbol buffer, or null.  "-qz4-" is what the set-up
// answers a request for "-qz5-" when memory is short; asking for "-qz5-"
// again must give the same answer.
std::unique_ptr<Helper> make_helper(CompressAhead& c) {
  auto helper = std::make_unique<Helper>();
  helper->owner = &c;
  helper->engine = std::make_unique<codec::Engine>(helper->crc);
  codec::Engine& mine = *helper->engine;
  const codec::Engine& main = codec::the_engine();
  if (mine.prepare_encoder(codec::kStatic5) != c.method ||
      mine.matcher->dictionary_size != main.matcher->dictionary_size ||
      mine.matcher->max_match != main.matcher->max_match ||
      mine.static_encoder->buffer_size != main.static_encoder->buffer_size) {
    return nullptr;
  }
  static_assert(kAheadFeedBytes >= 2 * 8192, "a piece holds more than one read of the encoder");
  mine.tick_hook = helper.get();
  helper->feed.resize(kAheadFeedBytes);
  helper->input = platform::memory_stream(nullptr, 0);
  helper->output = platform::memory_output_stream(nullptr, 0);
  if (helper->input == nullptr || helper->output == nullptr) return nullptr;
  return helper;
}

// The jobs from `node` on, counted up to `enough`, and their bytes.
struct JobCount {
  unsigned files = 0;
  uint64_t bytes = 0;
};

JobCount count_jobs(const FileNode* node, uint64_t largest, unsigned enough) {
  JobCount n;
  for (node = next_job(node, largest); node != nullptr && n.files < enough; node = next_job(node->next, largest)) {
    ++n.files;
    n.bytes += node->size;
  }
  return n;
}

// Whether the main thread's match search of the file may be split: the
// size the split search looks for, within what an entry holds.
bool large_enough_to_split(const FileNode* node) {
  const codec::SplitSettings& s = codec::the_engine().split;
  const uint64_t smallest = s.smallest_file != 0 ? s.smallest_file : codec::kSplitSmallestFile;
  return node->size >= smallest && node->size <= UINT32_MAX;
}

// The account for the helpers made, with the files from `next` on that
// the main thread will split planned in it.
void open_account(CompressAhead& c, const FileNode* next, unsigned threads) {
  c.account = AheadAccount(c.helpers.size(), c.slots.size(), threads);
  uint64_t jobs = 0;
  for (const FileNode* node = next; node != nullptr; node = node->next) {
    if (node->matched != 0) continue;
    if (helper_may_take(node, c.largest)) {
      ++jobs;
    } else if (large_enough_to_split(node)) {
      c.split_files.push_back(node);
      c.account.plan_split(jobs);
    }
  }
}

// Under the lock: the main thread adds `node`, compressing it itself when
// `own` (else it writes a helper's result, and compresses the file with
// one thread only when its open finds another file).  Its match search is
// split over threads of its own only when the account has room for the
// split beside the jobs; otherwise it runs on the main thread alone, with
// the same bytes.
void settle_split_search(CompressAhead& c, const FileNode* node, bool own) {
  const bool may_split = own && large_enough_to_split(node) && c.account.split_fits();
  codec::the_engine().split.threads = may_split ? c.split_threads : 1;
  if (!may_split) return;
  c.splitting = node;
  c.account.split_starts(c.taken);
}

// Under the lock: the main thread has written `node`.
void passed_file(CompressAhead& c, const FileNode* node) {
  const bool planned = c.next_split < c.split_files.size() && c.split_files[c.next_split] == node;
  if (planned) ++c.next_split;
  c.splitting = nullptr;
  c.account.file_written(planned);
}

// The main thread's split search gives back its trees and answers, and
// the allocator their pages, which it would otherwise keep resident
// beside what the account counts.
void free_split_memory() {
  codec::the_engine().free_split_pool();
  platform::give_back_freed_memory();
}

// The result for the job `node`, or null when the main thread compresses
// it (see packed_ahead).
const PackedFile* job_result(CompressAhead& c, const FileNode* node, std::unique_lock<std::mutex>& guard) {
  Slot& slot = c.slots[c.taken % c.slots.size()];
  if (c.assigned == c.taken || slot.node != node) {
    // Not the file the helpers expect next: they would be of no use.
    ask_helpers_to_stop(c);
    return nullptr;
  }
  if (slot.state == SlotState::waiting) {
    // No helper has it yet: the main thread takes it, and one more job
    // comes within the helpers' choice.
    claim(c, c.taken, SlotState::main_thread);
    wake_for_budget(c);
    return nullptr;
  }
  c.main_waiting = true;
  wait_for_helpers(c, guard, [&] { return slot.state != SlotState::working; });
  c.main_waiting = false;
  return slot.state == SlotState::done ? &slot.result : nullptr;
}

}  // namespace

void start_compressing_ahead(const FileNode* next, int method) {
  if (g_adding.ahead != nullptr) return;
  if (method != codec::kStatic5 && method != codec::kStatic4) return;
  const unsigned threads = platform::worker_threads();
  if (threads < 2) return;
  const unsigned most = std::min(threads - 1, kMostHelpers);
  const unsigned enough = std::max(most, kFewestFiles);
  // Fewer jobs than helpers would leave processors idle: then the files
  // large enough for the split search are the main thread's, whose search
  // uses every processor, and the helpers take the rest.
  uint64_t largest = kLargestAhead;
  JobCount jobs = count_jobs(next, largest, enough);
  if (jobs.files < most) {
    largest = codec::kSplitSmallestFile - 1;
    jobs = count_jobs(next, largest, enough);
  }
  // A few small files are not worth the threads and their memory.
  if (jobs.files < kFewestFiles && jobs.bytes < kFewestBytes) return;
  const unsigned helpers = std::min(jobs.files, most);

  // Kept on the heap until stopped: a fatal error ends the process with the
  // helpers still there, and the exit handler stops them first.
  auto* c = new CompressAhead;
  c->method = method;
  c->largest = largest;
  c->cursor = next_job(next, largest);
  c->slots.resize(helpers * kSlotsPerHelper);
  c->horizon = helpers;
  fill_slots(*c);
  for (unsigned k = 0; k < helpers; ++k) {
    std::unique_ptr<Helper> helper = make_helper(*c);
    if (helper == nullptr) break;
    c->helpers.push_back(std::move(helper));
  }
  // A split search kept from a file before (one that replaced an entry)
  // gives its memory to the account.
  codec::Engine& engine = codec::the_engine();
  free_split_memory();
  c->run_split_threads = engine.split.threads;
  c->run_answer_budget = engine.split.answer_budget;
  c->split_threads = std::min(engine.split.threads, kMostSplitThreads);
  // Beside the helpers a split search keeps to its share of the account.
  engine.split.answer_budget = codec::kSplitAnswerBudget;
  open_account(*c, next, c->split_threads);
  if (!g_adding.ahead_stop_registered) {
    platform::register_helper_stop(&stop_compressing_ahead_at_exit);
    g_adding.ahead_stop_registered = true;
  }
  g_adding.ahead = c;
  size_t started = 0;
  for (auto& helper : c->helpers) {
    {
      std::lock_guard guard(c->lock);
      ++c->running;
    }
    if (!helper->thread.start(&run_helper, helper.get())) {
      std::lock_guard guard(c->lock);
      --c->running;
      break;
    }
    ++started;
  }
  c->helpers.resize(started);  // those that never started need no join
  if (started == 0) stop_compressing_ahead();
}

const PackedFile* packed_ahead(const FileNode* node) {
  CompressAhead* c = g_adding.ahead;
  if (c == nullptr) return nullptr;
  std::unique_lock guard(c->lock);
  const PackedFile* packed = helper_may_take(node, c->largest) ? job_result(*c, node, guard) : nullptr;
  settle_split_search(*c, node, packed == nullptr);
  return packed;
}

void release_packed(const FileNode* node) {
  CompressAhead* c = g_adding.ahead;
  if (c == nullptr) return;
  // A split search's trees and answers go back before the helpers may
  // count their share (only this thread sets `splitting`).
  if (c->splitting == node) free_split_memory();
  std::lock_guard guard(c->lock);
  const bool job = helper_may_take(node, c->largest);
  if (job && c->taken < c->assigned && c->slots[c->taken % c->slots.size()].state != SlotState::waiting) {
    free_slot(*c, c->slots[c->taken % c->slots.size()]);
    ++c->taken;
    fill_slots(*c);
  }
  passed_file(*c, node);
  if (c->waiting_for_slots != 0 && slots_to_claim(*c)) {
    c->work.notify_all();
  } else {
    wake_for_budget(*c);
  }
}

uint64_t jobs_claimed_ahead() {
  CompressAhead* c = g_adding.ahead;
  if (c == nullptr) return 0;
  std::lock_guard guard(c->lock);
  return c->front;
}

void stop_compressing_ahead() {
  CompressAhead* c = g_adding.ahead;
  if (c == nullptr) return;
  stop_helpers(*c);
  codec::the_engine().split.threads = c->run_split_threads;
  codec::the_engine().split.answer_budget = c->run_answer_budget;
  release_helpers(c);
}

void stop_compressing_ahead_at_exit() {
  CompressAhead* c = g_adding.ahead;
  if (c == nullptr) return;
  if (stop_helpers_at_exit(*c)) release_helpers(c);
}

}  // namespace qz

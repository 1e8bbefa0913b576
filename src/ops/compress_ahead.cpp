#include "ops/compress_ahead.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "codec/engine.h"
#include "codec/match_tree.h"
#include "codec/static_encoder.h"
#include "ops/add.h"
#include "platform/helper_thread.h"
#include "platform/interrupt.h"
#include "platform/process.h"
#include "select/file_list.h"

namespace qz {

namespace {

constexpr unsigned kMostHelpers = 4;
// Results a helper may have waiting: enough to ride out a few slow files.
constexpr unsigned kSlotsPerHelper = 4;
// Fewer small files than this are not worth the threads and their memory.
constexpr unsigned kFewestFiles = 16;

// Whether a helper may take the file: unmatched, and small enough when the
// directory search saw it.  (The helper checks the size it opens again.)
bool helper_may_take(const FileNode* node, size_t largest) {
  return node->matched == 0 && node->size != 0 && node->size <= largest;
}

// The first file from `node` on that a helper may take: the jobs, in the
// order the main thread adds them.
const FileNode* next_job(const FileNode* node, size_t largest) {
  while (node != nullptr && !helper_may_take(node, largest)) node = node->next;
  return node;
}

enum class SlotState : uint8_t { working, done, failed, main_thread };

struct Slot {
  const FileNode* node = nullptr;
  SlotState state = SlotState::main_thread;
  PackedFile result;
  std::vector<uint8_t> input;
  std::vector<uint8_t> output;
};

struct Helper;

}  // namespace

// The shared part: which file is whose, guarded by `lock`.  Job k (the k-th
// file from the start that a helper may take) lives in slot k %
// slots.size(); a helper may claim job k only once the main thread has
// released job k - slots.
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
  const FileNode* cursor = nullptr;  // the next file nobody has claimed
  uint64_t claimed = 0;              // jobs claimed, by helpers or the main thread
  uint64_t taken = 0;                // jobs the main thread is done with
  bool stopping = false;
  unsigned running = 0;  // helper threads that have not returned
  int method = 0;
  size_t largest = 0;  // bytes of the first read of a job
};

namespace {

// One helper thread with its own engine and memory streams.  Only the
// thread uses them once it runs; the main thread made and will free them.
struct Helper {
  CompressAhead* owner = nullptr;
  codec::Crc16 crc;
  std::unique_ptr<codec::Engine> engine;
  platform::Stream* input = nullptr;
  platform::Stream* output = nullptr;
  uint32_t ticks = 0;
  platform::HelperThread thread;

  ~Helper() {
    platform::close_stream(input);
    platform::close_stream(output);
  }

  // Compresses the slot's file into the slot; false when the file does not
  // qualify (the main thread then does it all).
  bool compress(Slot& slot) {
    size_t size = 0;
    PackedFile& r = slot.result;
    if (!platform::read_small_file(slot.node->walk_path, slot.input.data(), owner->largest, size,
                                   r.identity) ||
        size == 0) {
      return false;
    }
    input->aim_memory(slot.input.data(), size);
    output->aim_memory(slot.output.data(), slot.output.size());
    codec::CoderJob job;
    job.input = input;
    job.output = output;
    job.original_size = static_cast<uint32_t>(size);
    job.method = static_cast<uint16_t>(owner->method);
    job.dictionary_bits = engine->matcher->dictionary_bits;
    ticks = 0;
    codec::encode_job(*engine, job);
    r.packed_size = job.packed_size;
    r.emitted = static_cast<uint32_t>(output->tell());
    r.ticks = ticks;
    r.crc = job.crc;
    r.method = owner->method;
    r.bytes = slot.output.data();
    return !output->error() && ticks == 1 && r.emitted <= size;
  }
};

uint64_t wake_batch(const CompressAhead& c) { return c.slots.size() / 2; }

// Under the lock: every helper returns once done with its current file.
void ask_to_stop(CompressAhead& c) {
  c.stopping = true;
  c.work.notify_all();
}

// After every helper has returned: their threads and state go.
void release_helpers(CompressAhead* c) {
  for (auto& helper : c->helpers) helper->thread.join();
  g_adding.ahead = nullptr;
  delete c;
}

// The main thread's wait for `done`.  An interruption is taken meanwhile,
// outside the lock, as it would be in the read of a file that hangs.
template <class Done>
void wait_for_helpers(CompressAhead& c, std::unique_lock<std::mutex>& guard, Done done) {
  while (!c.result.wait_for(guard, std::chrono::milliseconds(20), done)) {
    guard.unlock();
    platform::poll_break();
    guard.lock();
  }
}

void run_helper(void* context) {
  Helper& helper = *static_cast<Helper*>(context);
  CompressAhead& c = *helper.owner;
  const uint64_t slots = c.slots.size();
  std::unique_lock guard(c.lock);
  for (;;) {
    // A helper that finds every slot in use sleeps until half of them are
    // free again, so that the threads wake once per batch, not per file.
    if (!c.stopping && !(c.cursor != nullptr && c.claimed < c.taken + slots)) {
      c.work.wait(guard, [&] {
        return c.stopping || (c.cursor != nullptr && c.claimed + wake_batch(c) <= c.taken + slots);
      });
    }
    if (c.stopping) {
      --c.running;
      c.result.notify_all();
      return;
    }
    Slot& slot = c.slots[c.claimed % c.slots.size()];
    slot.node = c.cursor;
    slot.state = SlotState::working;
    c.cursor = next_job(c.cursor->next, c.largest);
    ++c.claimed;
    guard.unlock();
    const bool packed = helper.compress(slot);
    guard.lock();
    slot.state = packed ? SlotState::done : SlotState::failed;
    if (c.main_waiting) c.result.notify_one();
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
  mine.counted_ticks = &helper->ticks;
  helper->input = platform::memory_stream(nullptr, 0);
  helper->output = platform::memory_output_stream(nullptr, 0);
  if (helper->input == nullptr || helper->output == nullptr) return nullptr;
  return helper;
}

bool enough_files(const FileNode* node, size_t largest) {
  unsigned count = 0;
  for (node = next_job(node, largest); node != nullptr && count < kFewestFiles;
       node = next_job(node->next, largest)) {
    ++count;
  }
  return count >= kFewestFiles;
}

}  // namespace

void start_compressing_ahead(const FileNode* next, int method) {
  if (g_adding.ahead != nullptr) return;
  if (method != codec::kStatic5 && method != codec::kStatic4) return;
  const size_t largest = codec::the_engine().matcher->dictionary_size;
  const unsigned processors = platform::worker_threads();
  if (processors < 2 || !enough_files(next, largest)) return;
  const unsigned helpers = std::min(processors - 1, kMostHelpers);

  // Kept on the heap until stopped: a fatal error ends the process with the
  // helpers still there, and the exit handler stops them first.
  auto* c = new CompressAhead;
  c->method = method;
  c->largest = largest;
  c->cursor = next_job(next, largest);
  c->slots.resize(helpers * kSlotsPerHelper);
  for (Slot& slot : c->slots) {
    slot.input.resize(c->largest);
    // The encoder never writes more than the file's size (its budget); the
    // spare bytes only keep a memory stream from ever reaching its end.
    slot.output.resize(c->largest + 64);
  }
  for (unsigned k = 0; k < helpers; ++k) {
    std::unique_ptr<Helper> helper = make_helper(*c);
    if (helper == nullptr) break;
    c->helpers.push_back(std::move(helper));
  }
  if (!g_adding.ahead_stop_registered) {
    platform::register_exit_handler(&stop_compressing_ahead_at_exit);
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
  if (c == nullptr || !helper_may_take(node, c->largest)) return nullptr;
  std::unique_lock guard(c->lock);
  if (c->taken == c->claimed) {
    // No helper has it yet: the main thread takes it.
    if (c->cursor != node) {
      // Not the file the helpers expect next: they would be of no use.
      ask_to_stop(*c);
      return nullptr;
    }
    Slot& slot = c->slots[c->claimed % c->slots.size()];
    slot.node = node;
    slot.state = SlotState::main_thread;
    c->cursor = next_job(node->next, c->largest);
    ++c->claimed;
    return nullptr;
  }
  Slot& slot = c->slots[c->taken % c->slots.size()];
  if (slot.node != node) {
    ask_to_stop(*c);
    return nullptr;
  }
  c->main_waiting = true;
  wait_for_helpers(*c, guard, [&] { return slot.state != SlotState::working; });
  c->main_waiting = false;
  return slot.state == SlotState::done ? &slot.result : nullptr;
}

void release_packed(const FileNode* node) {
  CompressAhead* c = g_adding.ahead;
  if (c == nullptr || !helper_may_take(node, c->largest)) return;
  std::lock_guard guard(c->lock);
  if (c->taken < c->claimed) ++c->taken;
  if (c->claimed + wake_batch(*c) == c->taken + c->slots.size()) c->work.notify_all();
}

uint64_t jobs_claimed_ahead() {
  CompressAhead* c = g_adding.ahead;
  if (c == nullptr) return 0;
  std::lock_guard guard(c->lock);
  return c->claimed;
}

void stop_compressing_ahead() {
  CompressAhead* c = g_adding.ahead;
  if (c == nullptr) return;
  {
    std::unique_lock guard(c->lock);
    ask_to_stop(*c);
    wait_for_helpers(*c, guard, [&] { return c->running == 0; });
  }
  release_helpers(c);
}

void stop_compressing_ahead_at_exit() {
  CompressAhead* c = g_adding.ahead;
  if (c == nullptr) return;
  std::unique_lock guard(c->lock);
  ask_to_stop(*c);
  // A helper stuck in the read of a file that hangs must not hold the
  // process: after a short wait it is left to end with the process (it
  // touches nothing the exit tears down, and its memory stays reachable).
  if (!c->result.wait_for(guard, std::chrono::milliseconds(500), [&] { return c->running == 0; })) return;
  guard.unlock();
  release_helpers(c);
}

}  // namespace qz

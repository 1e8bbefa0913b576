// The static encoder's blocks on a coder thread, written out in order by
// the calling thread.
#include "codec/block_stage_state.h"

#include <chrono>
#include <cstring>

#include "platform/interrupt.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "shared/services.h"

namespace qz::codec {
namespace {

// Blocks on their way at once: enough that the coder thread may fall a few
// blocks behind (a block is about 100 microseconds of parsing) without the
// calling thread waiting, few enough to keep the memory small (each block
// holds its symbol buffer and room for its bytes: about 50 KiB).
constexpr unsigned kStagedBlocks = 8;

// The stage running now, for the exit handler.
struct ActiveStage {
  BlockStage* stage = nullptr;
  bool handler_registered = false;
};
ActiveStage& active_stage() {
  static ActiveStage active;
  return active;
}

// At process exit the coder thread must not be at work: it never waits for
// anything but the next block, so it returns at once.
void stop_block_stage_at_exit() {
  ActiveStage& active = active_stage();
  if (active.stage != nullptr) active.stage->stop_coder();
  active.stage = nullptr;
}

}  // namespace

BlockStage::BlockStage(size_t buffer_size, unsigned count)
    : buffer_size_(buffer_size), blocks_(count), coder_(coder_crc_) {
  for (StagedBlock& b : blocks_) {
    b.items.resize(buffer_size);
    // The spare bytes keep the memory stream from ever reaching its end.
    b.bytes.resize(block_bytes_bound(buffer_size) + 16);
  }
  coder_output_ = platform::memory_output_stream(nullptr, 0);
}

BlockStage::~BlockStage() {
  end();
  platform::close_stream(coder_output_);
}

bool BlockStage::start(Engine& e) {
  if (coder_output_ == nullptr) return false;
  StaticEncoder& s = *e.static_encoder;
  engine_ = &e;
  saved_hook_ = e.tick_hook;
  saved_buffer_ = s.buffer;
  filled_ = 0;
  written_ = 0;
  bytes_written_ = 0;
  pending_bound_ = 0;
  budget_ = static_cast<uint32_t>(e.packed_left);
  ticks_.clear();
  ticks_shown_ = 0;
  handed_.store(0);
  claimed_.store(0);
  coded_.store(0);
  stopping_.store(false);

  // The coder's bit writer goes on from the engine's.
  coder_.spare_byte = e.spare_byte;
  coder_.spare_bits = e.spare_bits;
  coder_.packed_left = e.packed_left;
  coder_.output_overflow = e.output_overflow;
  coder_.output = coder_output_;

  ActiveStage& active = active_stage();
  if (!active.handler_registered) {
    platform::register_helper_stop(&stop_block_stage_at_exit);
    active.handler_registered = true;
  }
  // Without the thread (a test, or a system that has none to give) the
  // calling thread codes every block itself, each when it needs one.
  thread_running_ = e.block_stage_mode == BlockStageMode::coder_thread && thread_.start(&coder_entry, this);
  active.stage = this;
  std::memcpy(block(0).items.data(), s.buffer, s.write_pos);
  s.buffer = block(0).items.data();
  s.stage = this;
  e.tick_hook = this;
  ++e.stage_counts.jobs;
  return true;
}

void BlockStage::coder_entry(void* context) { static_cast<BlockStage*>(context)->code_blocks(); }

// Whoever codes a block claims it first, and only once the block before it
// is coded: the bit writer goes from block to block, from thread to thread.
bool BlockStage::claimable() const {
  const uint64_t next = claimed_.load();
  return next < handed_.load() && coded_.load() == next;
}

bool BlockStage::claim(uint64_t& k) {
  uint64_t next = claimed_.load();
  if (next >= handed_.load() || coded_.load() != next) return false;
  if (!claimed_.compare_exchange_strong(next, next + 1)) return false;
  k = next;
  return true;
}

// Codes claimed block `k` and tells the other thread.
void BlockStage::code_claimed(uint64_t k) {
  code(block(k));
  coded_.store(k + 1);
  if (caller_waiting_.load() || coder_waiting_.load()) {
    std::lock_guard guard(lock_);
    result_.notify_one();
    work_.notify_one();
  }
}

// The coder thread: each block handed over, in order, until asked to stop.
void BlockStage::code_blocks() {
  for (;;) {
    uint64_t k = 0;
    if (!claim(k)) {
      std::unique_lock guard(lock_);
      coder_waiting_.store(true);
      work_.wait(guard, [&] { return stopping_.load() || claimable(); });
      coder_waiting_.store(false);
      if (stopping_.load()) return;
      continue;
    }
    code_claimed(k);
    if (stopping_.load(std::memory_order_relaxed)) return;
  }
}

// What flush_block (and for the last block the padding of
// static_encode_finish) writes, into the block's bytes.
void BlockStage::code(StagedBlock& b) {
  StaticEncoder& s = *coder_.static_encoder;
  s.buffer = b.items.data();
  s.buffer_size = buffer_size_;
  s.write_pos = b.item_bytes;
  std::memcpy(s.symbol_freq, b.symbol_freq, sizeof b.symbol_freq);
  std::memcpy(s.position_freq, b.position_freq, sizeof b.position_freq);
  coder_output_->aim_memory(b.bytes.data(), b.bytes.size());
  flush_block(coder_);
  if (b.last) coder_.write_code(7, 0);
  b.emitted = static_cast<size_t>(coder_output_->tell());
  b.overflowed = coder_.output_overflow;
}

// A sleeping coder thread is woken for two blocks at a time, which halves
// the wake-ups the calling thread pays for.  A block it leaves waiting is
// never waited for: the calling thread codes what it needs itself.
void BlockStage::publish() {
  handed_.store(filled_);
  if (coder_waiting_.load() && filled_ - claimed_.load() >= 2) {
    std::lock_guard guard(lock_);
    work_.notify_one();
  }
}

// The calling thread waits for a block only when it has nothing else to
// do: it codes the next block itself whenever the coder thread is not at
// one (a thread that waits for a processor, say).
void BlockStage::wait_until_coded(uint64_t count) {
  while (coded_.load() < count) {
    uint64_t k = 0;
    if (claim(k)) {
      ++engine_->stage_counts.blocks_coded_here;
      code_claimed(k);
      continue;
    }
    std::unique_lock guard(lock_);
    caller_waiting_.store(true);
    const bool ready = result_.wait_for(guard, std::chrono::milliseconds(20),
                                        [&] { return coded_.load() >= count || claimable(); });
    caller_waiting_.store(false);
    guard.unlock();
    // An interruption is taken while waiting, as in a read that takes long.
    if (!ready) platform::poll_break();
  }
}

// Block `written_`'s bytes through the output's buffer, as the bit writer
// puts them, then the ticks that came before the next block was handed
// over.
void BlockStage::write_block(StagedBlock& b) {
  Engine& e = *engine_;
  if (e.output->put_block(b.bytes.data(), b.emitted) != b.emitted) {
    fatal_stream_error(Fatal::write_failure, e.output);
  }
  bytes_written_ += b.emitted;
  pending_bound_ -= b.bound;
  ++written_;
  if (b.overflowed) {
    e.packed_left = 0;
    e.output_overflow = true;
    ++e.stage_counts.overflows;
  }
  while (ticks_shown_ < ticks_.size() && ticks_[ticks_shown_] <= written_) {
    ++ticks_shown_;
    progress_tick(0);
  }
  if (ticks_shown_ == ticks_.size()) {
    ticks_.clear();
    ticks_shown_ = 0;
  }
}

void BlockStage::write_ready_blocks() {
  const uint64_t coded = coded_.load();
  while (written_ < coded) write_block(block(written_));
}

void BlockStage::write_blocks_up_to(uint64_t count) {
  wait_until_coded(count);
  write_ready_blocks();
}

// The block being filled, with its frequencies, which start afresh for the
// next one (as flush_block clears them).
StagedBlock& BlockStage::take_block(Engine& e, bool last) {
  StaticEncoder& s = *e.static_encoder;
  StagedBlock& b = block(filled_);
  b.item_bytes = s.write_pos;
  std::memcpy(b.symbol_freq, s.symbol_freq, sizeof b.symbol_freq);
  std::memcpy(b.position_freq, s.position_freq, sizeof b.position_freq);
  std::memset(s.symbol_freq, 0, sizeof b.symbol_freq);
  std::memset(s.position_freq, 0, sizeof b.position_freq);
  b.last = last;
  b.bound = block_bytes_bound(b.item_bytes);
  ++e.stage_counts.blocks;
  return b;
}

// The block being filled goes to the coder thread; the next buffer is one
// whose bytes have been written.
void BlockStage::hand_over(Engine& e) {
  StaticEncoder& s = *e.static_encoder;
  StagedBlock& b = take_block(e, false);

  write_ready_blocks();
  // A block that might reach the budget is written in step, so that an
  // overflow is known here, where flush_block would have set it.
  bool in_step = bytes_written_ + pending_bound_ + b.bound > budget_;
  if (in_step) {
    write_blocks_up_to(filled_);
    in_step = bytes_written_ + b.bound > budget_;
  }
  pending_bound_ += b.bound;
  ++filled_;
  publish();
  if (in_step) {
    ++e.stage_counts.blocks_in_step;
    write_blocks_up_to(filled_);
    if (e.output_overflow) {
      ++e.stage_counts.early_overflows;
      return;
    }
  }
  if (filled_ - written_ == blocks_.size()) {
    ++e.stage_counts.waits;
    write_blocks_up_to(written_ + 1);
  }
  s.buffer = block(filled_).items.data();
}

void BlockStage::tick(Engine&) {
  write_ready_blocks();
  if (written_ == filled_ && ticks_.empty()) {
    progress_tick(0);
  } else {
    ticks_.push_back(filled_);
  }
}

void BlockStage::finish(Engine& e) {
  StaticEncoder& s = *e.static_encoder;
  if (!e.output_overflow) {
    const StagedBlock& b = take_block(e, true);
    if (s.flag_pos == 0) ++e.stage_counts.tiny_last_blocks;
    pending_bound_ += b.bound;
    ++filled_;
    publish();
  }
  // After an overflow nothing is pending (it was written in step); either
  // way the coder thread is idle once every block is written, and its
  // registers are the engine's from here.
  write_blocks_up_to(filled_);
  e.spare_byte = coder_.spare_byte;
  e.spare_bits = coder_.spare_bits;
  e.packed_left = coder_.packed_left;
  e.output_overflow = coder_.output_overflow;
  end();
}

void BlockStage::settle() {
  if (engine_ != nullptr) write_blocks_up_to(filled_);
}

void BlockStage::stop_coder() {
  if (!thread_running_) return;
  stopping_.store(true);
  {
    std::lock_guard guard(lock_);
    work_.notify_one();
  }
  thread_.join();
  thread_running_ = false;
}

void BlockStage::end() {
  if (engine_ == nullptr) return;
  stop_coder();
  ActiveStage& active = active_stage();
  if (active.stage == this) active.stage = nullptr;
  Engine& e = *engine_;
  StaticEncoder& s = *e.static_encoder;
  s.buffer = saved_buffer_;
  s.stage = nullptr;
  e.tick_hook = saved_hook_;
  engine_ = nullptr;
}

void start_block_stage(Engine& engine) {
  StaticEncoder& s = *engine.static_encoder;
  if (engine.block_stage_mode == BlockStageMode::off || engine.tick_hook != nullptr || s.stage != nullptr) return;
  std::unique_ptr<BlockStage>& stage = engine.block_stage;
  if (stage == nullptr || stage->buffer_size() != s.buffer_size) {
    stage.reset();
    stage = std::make_unique<BlockStage>(s.buffer_size, kStagedBlocks);
  }
  stage->start(engine);
}

void stage_block(Engine& engine) { engine.static_encoder->stage->hand_over(engine); }

void finish_block_stage(Engine& engine) { engine.static_encoder->stage->finish(engine); }

void settle_block_stage(Engine& engine) {
  if (BlockStage* stage = engine.static_encoder->stage) stage->settle();
}

void end_block_stage(Engine& engine) {
  if (BlockStage* stage = engine.static_encoder->stage) stage->end();
}

}  // namespace qz::codec

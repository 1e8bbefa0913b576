// The stage's blocks and threads, shared by the calling thread and the
// coder thread (see block_stage.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "codec/block_stage.h"
#include "codec/crc16.h"
#include "codec/engine.h"
#include "codec/static_encoder.h"
#include "platform/helper_thread.h"

namespace qz::platform { class Stream; }

namespace qz::codec {

// One block on its way: the calling thread fills `items` and hands it
// over; the coder thread writes `bytes`; the calling thread writes those to
// the output and takes the buffer again.
struct StagedBlock {
  std::vector<uint8_t> items;
  size_t item_bytes = 0;
  uint16_t symbol_freq[kSymbolCount];
  uint16_t position_freq[kPositionClasses];
  bool last = false;  // the padding of the last byte follows
  size_t bound = 0;   // block_bytes_bound(item_bytes)
  std::vector<uint8_t> bytes;
  size_t emitted = 0;
  bool overflowed = false;  // the budget ran out in this block
};

class BlockStage final : public TickHook {
 public:
  BlockStage(size_t buffer_size, unsigned blocks);
  ~BlockStage();
  BlockStage(const BlockStage&) = delete;
  BlockStage& operator=(const BlockStage&) = delete;

  size_t buffer_size() const { return buffer_size_; }

  // The calling thread's side (block_stage.cpp has the details).
  bool start(Engine& engine);
  void hand_over(Engine& engine);
  void finish(Engine& engine);
  void settle();
  void end();
  void tick(Engine& engine) override;
  void stop_coder();

 private:
  StagedBlock& block(uint64_t k) { return blocks_[k % blocks_.size()]; }
  StagedBlock& take_block(Engine& engine, bool last);
  void publish();
  void write_ready_blocks();
  void write_blocks_up_to(uint64_t count);
  void write_block(StagedBlock& b);
  void wait_until_coded(uint64_t count);
  bool claimable() const;
  bool claim(uint64_t& k);
  void code_claimed(uint64_t k);
  void code_blocks();
  void code(StagedBlock& b);
  static void coder_entry(void* context);

  const size_t buffer_size_;
  std::vector<StagedBlock> blocks_;

  // The bit writer, tables and output stream of the blocks' coding, used by
  // the thread that holds the claim (mostly the coder thread).
  Crc16 coder_crc_;
  Engine coder_;
  platform::Stream* coder_output_ = nullptr;
  platform::HelperThread thread_;
  bool thread_running_ = false;

  // Shared with the coder thread.
  std::mutex lock_;
  std::condition_variable work_;    // the coder thread waits here for a block to claim
  std::condition_variable result_;  // the calling thread waits here for coded ones
  std::atomic<uint64_t> handed_{0};   // blocks that may be coded
  std::atomic<uint64_t> claimed_{0};  // blocks a thread has taken to code
  std::atomic<uint64_t> coded_{0};    // blocks coded
  std::atomic<bool> coder_waiting_{false};
  std::atomic<bool> caller_waiting_{false};
  std::atomic<bool> stopping_{false};

  // The calling thread's own.
  Engine* engine_ = nullptr;      // the job's engine, while the stage is on
  TickHook* saved_hook_ = nullptr;
  uint8_t* saved_buffer_ = nullptr;
  uint64_t filled_ = 0;           // blocks handed over (the one being filled is block filled_)
  uint64_t written_ = 0;          // blocks whose bytes went to the output
  uint64_t bytes_written_ = 0;
  uint64_t pending_bound_ = 0;    // bounds of the blocks handed over, not yet written
  uint64_t budget_ = 0;           // the job's packed_left at its start
  // For each tick not yet shown: the blocks handed over before it.
  std::vector<uint64_t> ticks_;
  size_t ticks_shown_ = 0;
};

}  // namespace qz::codec

// The static encoder's blocks written on a thread of their own while the
// match search of a large file is split over helpers (split_search.h), so
// that the calling thread only parses, reads and writes.
//
// The calling thread fills the symbol buffer as ever.  When a block is
// full it hands the buffer and the block's frequencies to the coder thread
// and goes on in the next of a few buffers.  The coder thread builds the
// block's codes and writes its bits into memory with a bit writer of the
// stage's, which carries the partial byte and the budget from block to
// block exactly as the engine's does.  Blocks are coded in order, each by
// the thread that claims it once the one before is done: where the
// calling thread would wait for a block (the coder thread is waiting for a
// processor, say) it codes the block itself.  The calling thread writes each block's
// bytes through the output stream with put_block (the writes the bit
// writer's put() makes) and shows every progress tick after the bytes of
// the blocks handed over before it, so that the system sees the same
// writes, the marks come between them where they came, and a full disk
// fails at the same byte.
//
// The run never goes past a point the single-threaded run does not reach:
// - a block that might not fit the budget (output_overflow) is written in
//   step: the calling thread waits for it and learns of the overflow
//   inside buffer_item, where the single-threaded run learns of it, and
//   the parse stops at the same item with the same ticks.  The bound is
//   loose enough to cost nothing on data that pays and only the last
//   blocks of data that does not;
// - before a read error ends the run, every block handed over is written
//   with its ticks (settle_block_stage), as they were before that read on
//   one thread; a write failure among them comes first, as it would.
// The coder thread touches only its own memory and never calls the fatal
// error routine; it is stopped when the job ends, whichever way, and at
// process exit before any stream closes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/huffman_tables.h"

namespace qz::codec {

class Engine;

// Whether the blocks of a split search go on the stage.
enum class BlockStageMode : uint8_t {
  coder_thread,     // with a coder thread
  off,              // no: they are written where they fill, as with one thread
  no_coder_thread,  // tests: the calling thread codes each block when it must wait for it
};

// What the staged jobs of an engine did (tests and benchmarks).
struct BlockStageCounts {
  uint64_t jobs = 0;
  uint64_t blocks = 0;           // the last block of each job included
  uint64_t blocks_in_step = 0;   // written while the calling thread waited, for the budget
  uint64_t waits = 0;            // times the calling thread waited for a free buffer
  uint64_t blocks_coded_here = 0;  // coded by the calling thread while it waited
  uint64_t overflows = 0;        // jobs that ran out of budget
  uint64_t early_overflows = 0;  // of them, in a block before the last
  uint64_t tiny_last_blocks = 0; // last blocks of at most one group of eight items
};

// The most bytes one block of `item_bytes` bytes of symbol buffer can give,
// the final padding and the partial byte carried in included.  Every code
// is at most 16 bits long and a match (3 bytes of buffer) sends at most 44
// bits, so an item sends at most 16 bits per byte it takes; the tables in
// front of the items send at most a count of 16 bits, the pre-code's 19
// lengths (5 + 19 * 13 + 2 bits), the 510 symbol lengths (9 + 510 * 16) and
// the 14 position-class lengths (4 + 14 * 13).
inline constexpr size_t kBlockTablesBits =
    16 + (5 + kPreCodeCount * 13 + 2) + (9 + kSymbolCount * 16) + (4 + kPositionClasses * 13);
inline constexpr size_t block_bytes_bound(size_t item_bytes) {
  return (kBlockTablesBits + 7 + 7 + 16 * item_bytes + 7) / 8;
}

// Puts the engine's current job (a static-block row whose search is split)
// on the stage, unless the engine says not to or it hands its ticks to a
// hook; from here buffer_item hands full blocks to stage_block.
void start_block_stage(Engine& engine);
// buffer_item's flush while the stage is on: hands the full block over;
// sets output_overflow as flush_block would.
void stage_block(Engine& engine);
// static_encode_finish while the stage is on: the last block and the
// padding, every byte and tick written, the bit writer's registers back in
// the engine, the stage off.
void finish_block_stage(Engine& engine);
// Before a read error of the job: every block handed over is written, with
// the ticks between them.  Nothing when the stage is off.
void settle_block_stage(Engine& engine);
// After the job, whichever way it ended: the stage is off and its thread
// stopped.  Nothing when it is off already.
void end_block_stage(Engine& engine);

}  // namespace qz::codec

// The compression engine: one object holding every table and register a
// coding job uses.  The program has one (the_engine()); a test may create
// its own.  One job runs at a time; each job resets what it uses.
//
// Ownership of the pieces (each in its own files):
//   engine.cpp, bit_reader.cpp, bit_writer.cpp, decode_loop.cpp  - the frame
//   bit_input.h (the reader's inline steps)
//   method_decoders.cpp, method_encoders.cpp                     - each method's coder operations
//   build_decode_table.cpp, decode_with_table.h                  - prefix-code lookup tables
//   static_decoder.*, static_decode_inline.h                     - "-qz4-"/"-qz5-" decoding
//   match_tree.*, match_tree_steps.h, parse.cpp                  - the match search
//   static_encoder.*, static_encode_inline.h, code_batch.h       - "-qz4-"/"-qz5-" encoding
//   block_stage*                                                 - its blocks on a coder thread
//   adaptive.*                                                   - "-qz1-"/"-qz2-"
//   fixed_decoders.*                                             - "-qz3-", "-lzs-", "-lz5-"
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/block_stage.h"
#include "codec/coder_job.h"
#include "codec/crc16.h"
#include "codec/huffman_tables.h"
#include "codec/split_search.h"

namespace qz::platform { class Stream; }

namespace qz::codec {

class Engine;
struct MatchTree;
struct StaticEncoder;
struct StaticDecoder;
struct AdaptiveHuffman;
struct FixedDecoders;
struct SplitPool;
class BlockStage;

// Takes a job's progress ticks in place of progress_tick.  Encoding: a
// tick follows each read of the input that gave bytes; the hook may read
// engine.output's position, give the input more bytes, or end the job
// early by setting engine.output_overflow (the result then counts for
// nothing).  Decoding: a tick follows each dictionary of output, and one
// more at the end of a job whose size is no whole number of them; the hook
// may read engine.decoded_used.
class TickHook {
 public:
  virtual void tick(Engine& engine) = 0;

 protected:
  ~TickHook() = default;
};

// The three decoding operations of a method, in this order.
struct DecoderEntry {
  uint16_t (*decode_symbol)(Engine&);
  uint16_t (*decode_position)(Engine&, uint16_t window_index);
  void (*decode_begin)(Engine&);
};
// The three encoding operations of a method, in this order.
struct EncoderEntry {
  void (*encode_symbol)(Engine&, uint16_t code, uint16_t position);
  void (*encode_begin)(Engine&);
  void (*encode_finish)(Engine&);
};

inline constexpr size_t kWindowSize = 16384;
// The window doubles as the encoder's text buffer (2D + M = 16640 bytes) and
// as the block-copy buffer of stored data (24576 bytes).
inline constexpr size_t kWorkAreaSize = 24576;

class Engine {
 public:
  explicit Engine(Crc16& crc = running_crc());
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Chooses the encoder for a requested method (1 or 5) and allocates its
  // tables once; returns the method written into headers (1, 5 or 4).
  int prepare_encoder(int requested_method);

  uint8_t* work_area() { return window; }
  Crc16& crc() { return crc_; }

  // --- Frame state, shared by the coders -------------------------------
  Crc16& crc_;
  uint8_t* window;  // kWorkAreaSize bytes
  platform::Stream* input = nullptr;
  platform::Stream* output = nullptr;
  platform::Stream* memory_input = nullptr;  // stream over a job's source
  int32_t original_left = 0;
  int32_t packed_left = 0;
  uint32_t decoded_count = 0;
  // Bytes a decoding job was handed past the end of its data: the zero
  // bytes past packed_left and the end-of-file results of direct reads.  A
  // sound stream needs at most the reader's look-ahead; a job that needs
  // far more stops early with data_exhausted set (see decode_loop.cpp), so
  // that a few bytes claiming 4 GiB cannot keep a run busy for minutes or
  // fill a disk.
  uint32_t bytes_past_end = 0;
  bool data_exhausted = false;
  bool output_overflow = false;
  uint16_t dictionary_bits = 13;
  uint16_t dictionary_size = 8192;
  uint16_t max_match = 256;
  DecoderEntry decoder{};
  EncoderEntry encoder{};
  int encoder_method = 0;  // 0 until prepare_encoder ran
  // Null: the coders' progress ticks go to progress_tick.  An engine on a
  // helper thread, which must not draw, hands them here instead, for the
  // main thread to show when it writes the result.
  TickHook* tick_hook = nullptr;
  // One progress tick of the current job: to tick_hook, or to the display.
  void tick_progress();
  // Non-null: a decoding job's bytes go into this memory instead of to
  // `output` (an engine on a helper thread, which must not write files):
  // room for decoded_room bytes, decoded_used of them written.  A job
  // that makes more keeps what fits and sets output_overflow.
  uint8_t* decoded_memory = nullptr;
  size_t decoded_room = 0;
  size_t decoded_used = 0;

  // Bit reader and writer registers.
  uint16_t bit_buffer = 0;
  uint8_t spare_byte = 0;
  uint8_t spare_bits = 0;

  // Bit reader (most significant bit first; zero bits past packed_left).
  void start_bit_input();
  void skip_bits(int n);
  uint16_t read_bits(int n);
  // Bit writer (budget packed_left; output_overflow when it runs out).
  void start_bit_output();
  void write_code(int n, uint16_t code);
  void write_bits(int n, uint16_t value) { write_code(n, static_cast<uint16_t>(value << (16 - n))); }
  // Direct transfers with CRC.
  size_t read_input(uint8_t* buffer, size_t count);
  void write_output(const uint8_t* buffer, size_t count);
  // Reads one byte of the current input directly (the "-lz5-" decoder),
  // outside packed_left: -1 once the input has no more bytes; a failing
  // read is the fatal read error.
  int read_input_byte();

  // --- Coder states ------------------------------------------------------
  std::unique_ptr<HuffmanTables> tables;
  std::unique_ptr<StaticDecoder> static_decoder;
  std::unique_ptr<MatchTree> matcher;
  std::unique_ptr<StaticEncoder> static_encoder;
  std::unique_ptr<AdaptiveHuffman> adaptive;
  std::unique_ptr<FixedDecoders> fixed;

  // --- The match search on helper threads (split_search.h) -------------
  SplitSettings split;
  SplitCounts split_counts;
  std::unique_ptr<SplitPool> split_pool;  // made by the first split job
  // Gives back the helpers' trees and answer slots that the pool keeps for
  // the next split job, which then makes them anew.
  void free_split_pool();

  // --- The block coder on a thread of its own while the search is split
  // (block_stage.h) ----------------------------------------------------------
  BlockStageMode block_stage_mode = BlockStageMode::coder_thread;
  BlockStageCounts stage_counts;
  std::unique_ptr<BlockStage> block_stage;  // made by the first staged job
};

// Decodes job.packed_size bytes of method job.method (1 to 7) into
// job.original_size bytes written to job.output (or nowhere).  On return
// job.crc is the CRC-16 of every byte produced.
void decode_job(Engine& engine, CoderJob& job);
// Compresses job.input to its end with the engine's prepared method; on
// return job.packed_size is the number of bytes written (at most
// original_size; equal to it means "store instead") and job.crc the CRC-16
// of every byte read.
void encode_job(Engine& engine, CoderJob& job);

// Ends the run with the read error of the job's input.  The blocks and
// ticks from before the failing read are written first, as a single thread
// had written them by then (block_stage.h).
[[noreturn]] void fail_input_read(Engine& engine);

// The program's engine.
Engine& the_engine();

// Decoder rows 1 to 7 and encoder rows 1 and 2, defined by the coders.
extern const DecoderEntry kDecoderTable[8];  // index = method number; 0 unused
extern const EncoderEntry kEncoderTable[3];  // index = row; 0 unused

}  // namespace qz::codec

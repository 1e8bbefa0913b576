// The encoding job: reset, parse, finish; and the direct read of the file
// being compressed.
#include "codec/block_stage.h"
#include "codec/engine.h"
#include "codec/match_tree.h"
#include "platform/stream.h"
#include "shared/services.h"

namespace qz::codec {

size_t Engine::read_input(uint8_t* buffer, size_t count) {
  // Straight from the file, bypassing the stream's buffer.  A regular file
  // gives the whole count in one read except at its end; a pipe may give
  // less at any time, so reading goes on until the count is there or the
  // input ends, and a short block never looks like the end of the input.
  size_t got = 0;
  while (got < count) {
    const long n = input->read_direct(buffer + got, count - got);
    if (n < 0) fail_input_read(*this);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != 0) crc_.update(buffer, got);
  return got;
}

void fail_input_read(Engine& engine) {
  settle_block_stage(engine);
  fatal_stream_error(Fatal::read_error, engine.input);
}

void encode_job(Engine& engine, CoderJob& job) {
  if (engine.encoder_method == 0) engine.prepare_encoder(kStatic5);
  engine.input = job.input;
  engine.output = job.output;
  // The budget is the input's size: output reaching it does not pay.
  engine.original_left = static_cast<int32_t>(job.original_size);
  engine.packed_left = static_cast<int32_t>(job.original_size);
  engine.output_overflow = false;
  engine.crc().reset();

  // A decoding job in between may have changed these; the encoder set-up
  // fixed them for every encoding job.
  MatchTree& tree = *engine.matcher;
  engine.dictionary_bits = tree.dictionary_bits;
  engine.dictionary_size = static_cast<uint16_t>(tree.dictionary_size);
  engine.max_match = static_cast<uint16_t>(tree.max_match);

  tree.reset();
  engine.encoder.encode_begin(engine);
  {
    // The parse may put the blocks on a coder thread; whichever way the
    // job ends, that thread stops with it.
    struct EndStage {
      Engine& engine;
      ~EndStage() { end_block_stage(engine); }
    } end_stage{engine};
    run_parse(engine);
    engine.encoder.encode_finish(engine);
  }

  job.packed_size = job.original_size - static_cast<uint32_t>(engine.packed_left);
  job.crc = engine.crc().value();
}

}  // namespace qz::codec

// The engine object: its tables and buffers, and the one engine of the
// program.
#include "codec/engine.h"

#include <cstdlib>

#include "codec/adaptive.h"
#include "codec/block_stage_state.h"
#include "codec/fixed_decoders.h"
#include "codec/match_tree.h"
#include "codec/split_pool.h"
#include "codec/static_decoder.h"
#include "codec/static_encoder.h"
#include "platform/stream.h"
#include "shared/services.h"

namespace qz::codec {

// decode_job fills kWindowSize bytes of this buffer and run_symbols wraps only there, so a smaller
// work area would be overrun.
static_assert(kWorkAreaSize >= kWindowSize, "the decode window lives in the work area");

Engine::Engine(Crc16& crc)
    : crc_(crc),
      window(static_cast<uint8_t*>(checked_alloc(kWorkAreaSize))),
      tables(std::make_unique<HuffmanTables>()),
      static_decoder(std::make_unique<StaticDecoder>()),
      matcher(std::make_unique<MatchTree>()),
      static_encoder(std::make_unique<StaticEncoder>()),
      adaptive(std::make_unique<AdaptiveHuffman>()),
      fixed(std::make_unique<FixedDecoders>()) {}

// Defined where the coder types are complete, which the unique_ptr members need to delete them.
Engine::~Engine() {
  // decode_job closes a memory stream only when the next job from memory starts, so the last one
  // is still open here.
  if (memory_input != nullptr) platform::close_stream(memory_input);
  std::free(window);
}

void Engine::free_split_pool() { split_pool.reset(); }

void Engine::tick_progress() {
  if (tick_hook != nullptr) {
    tick_hook->tick(*this);
  } else {
    progress_tick(0);
  }
}

Engine& the_engine() {
  // Built on the first call; running_crc() is constructed first, as the default argument, and so
  // outlives the engine's reference to it.
  static Engine engine;
  return engine;
}

}  // namespace qz::codec

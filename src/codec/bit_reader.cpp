// The bit reader: the input bytes that refill the bit buffer.
#include "codec/bit_input.h"
#include "codec/engine.h"
#include "platform/stream.h"
#include "shared/services.h"

namespace qz::codec {

void Engine::start_bit_input() {
  bit_buffer = 0;
  spare_byte = 0;
  spare_bits = 0;
  take_bits(*this, 16);
}

void Engine::skip_bits(int n) { take_bits(*this, n); }

uint16_t Engine::read_bits(int n) { return take_value(*this, n); }

// A byte straight from the current input, outside the bit reader and its
// budget: -1 once the input has no more bytes.  A failing read is not the
// end of the data but a read error, as for the bit reader.
int Engine::read_input_byte() {
  int c = input->get();
  if (c < 0 && input->error()) fatal_stream_error(Fatal::read_error, input);
  if (c < 0 && bytes_past_end != UINT32_MAX) ++bytes_past_end;
  return c;
}

}  // namespace qz::codec

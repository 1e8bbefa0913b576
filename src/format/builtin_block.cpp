// Decoding a built-in compressed block onto a stream.
#include "format/builtin_block.h"

#include "codec/coder_job.h"
#include "codec/engine.h"
#include "format/little_endian.h"
#include "platform/stream.h"
#include "shared/services.h"

namespace qz {

void decode_block(platform::Stream* s, const uint8_t* block) {
  codec::CoderJob job;
  job.method = codec::kAdaptive2;
  job.dictionary_bits = 13;
  job.input = nullptr;
  job.source = block + kBuiltinHeadSize;
  job.packed_size = read_le16(block);
  job.original_size = read_le16(block + 2);

  platform::Stream* out = nullptr;
  if (s != nullptr) {
    // The decoder writes past the stream's buffer, straight to the handle.
    if (!s->flush()) fatal_stream_error(Fatal::write_failure, s);
    platform::Handle h = platform::duplicate_handle(s->handle());
    if (h >= 0) out = platform::stream_on_handle(h, "wb");
    if (out == nullptr) fatal_stream_error(Fatal::write_failure, s);
    if (s->is_standard_output()) out->mark_standard_output();  // the usage text
  }
  job.output = out;
  // Nothing is shown while a built-in block decodes: its ticks go nowhere.
  TickHandler shown_ticks = tick_handler();
  set_tick_handler(nullptr);
  codec::decode_job(codec::the_engine(), job);
  set_tick_handler(shown_ticks);
  if (out != nullptr) platform::close_stream(out);
}

}  // namespace qz

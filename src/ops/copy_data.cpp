// The raw block copy between two streams, with the running CRC.
#include <algorithm>

#include "codec/crc16.h"
#include "codec/engine.h"
#include "ops/current_job.h"
#include "ops/extract.h"
#include "platform/direct_write.h"
#include "platform/stream.h"
#include "shared/services.h"

namespace qz {
namespace {

// The engine's window area serves as the copy buffer; no coder runs during
// a copy.
constexpr int64_t kCopyBlock = static_cast<int64_t>(codec::kWorkAreaSize);
constexpr uint8_t kCopyMark = 'c';

}  // namespace

uint16_t copy_data(platform::Stream* in, platform::Stream* out, int64_t count, bool show_progress) {
  codec::Crc16& crc = codec::running_crc();
  crc.reset();
  // Buffered bytes of the output (a printed entry's header line) come
  // before the direct writes.
  if (out != nullptr) out->flush();
  const int64_t unit = int64_t{1} << (g_job.dictionary_bits & 31);
  uint8_t* buffer = codec::the_engine().work_area();
  while (count > 0) {
    const size_t n = static_cast<size_t>(std::min(count, kCopyBlock));
    if (in->read(buffer, n) != n) fatal_stream_error(Fatal::read_error, in);
    crc.update(buffer, n);
    if (out != nullptr) {
      if (!platform::write_direct_all(*out, buffer, n)) fatal_stream_error(Fatal::write_failure, out);
    }
    count -= static_cast<int64_t>(n);
    if (show_progress) {
      for (int64_t left = static_cast<int64_t>(n); left > 0; left -= unit) progress_tick(kCopyMark);
    }
  }
  return crc.value();
}

void copy_kept_data(platform::Stream* in, platform::Stream* out, int64_t count) {
  // An archive of many small entries would cost two writes per entry (the
  // header, then the data): when the data fits beside the header in the
  // buffer, the two leave in one write.  A failed write is fatal in this
  // entry, as the direct write would be.
  if (count <= 0 || !out->writing() || count > out->count) {
    copy_data(in, out, count, false);
    return;
  }
  const size_t n = static_cast<size_t>(count);
  if (in->read(out->ptr, n) != n) fatal_stream_error(Fatal::read_error, in);
  out->ptr += n;
  out->count -= static_cast<int32_t>(n);
  if (!out->flush()) fatal_stream_error(Fatal::write_failure, out);
}

}  // namespace qz

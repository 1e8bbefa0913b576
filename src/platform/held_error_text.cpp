// Standard error off a terminal holds its text until a line ends, a mark
// is drawn, or anything else is written or read (see std_err in stream.h):
// the one policy of held error text, apart from the buffer machinery.
#include <cstring>
#include <string>

#include "platform/stream.h"

namespace qz::platform {
namespace {

// Held error text past this goes out even without a line end.
constexpr size_t kHeldTextLimit = 4096;

}  // namespace

// Held error text.  Standard output and held text take turns: each flushes
// the other before it takes anything, so at most one of them has bytes
// waiting and the bytes reach a file that both go to in the order written.
bool Stream::hold(const void* data, size_t size, bool send_now) {
  if (flushes_std_out_) {
    Stream& out = std_out();
    out.flush();
    // Its fast put() path would bypass the turn: closed until its next
    // write, which sends this text first (before_standard_output).
    if (out.ptr == out.buffer_) out.count = 0;
  }
  held_.append(static_cast<const char*>(data), size);
  if (send_now || held_.size() >= kHeldTextLimit ||
      std::memchr(data, '\n', size) != nullptr) {
    return send_held();
  }
  return true;
}

bool Stream::send_held() {
  if (held_.empty()) return true;
  // Taken out first: a break taken inside the write may print again.
  std::string text;
  text.swap(held_);
  if (!write_to_handle(text.data(), text.size())) return false;
  buffer_file_pos_ += static_cast<int64_t>(text.size());
  return true;
}

void Stream::before_standard_output() {
  send_held_error_output();
  // Reopens the fast path that hold() closed.
  if (writing_ && buffer_ != nullptr && !unbuffered_ && count == 0) {
    count = static_cast<int32_t>(buffer_size_ - static_cast<size_t>(ptr - buffer_));
  }
}

void send_held_error_output() {
  Stream& err = std_err();
  if (!err.held_.empty()) err.send_held();
}

}  // namespace qz::platform

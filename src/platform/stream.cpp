// The buffer machinery of Stream: transfers, direction changes, seek/tell.
//
// Invariant: buffer_file_pos_ is the file position of buffer_[0].  While
// reading, the buffer holds (ptr - buffer_) + count bytes read from the
// handle, so the handle's own position is at the end of them; while writing,
// [buffer_, ptr) is output not yet handed to the handle.  Memory streams use
// the caller's bytes as their buffer and never reach a handle.
#include "platform/stream.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/interrupt.h"
#include "platform/sys_io.h"

namespace qz::platform {

namespace {

constexpr int kCtrlZ = 0x1A;  // end of a text file
// A file that will be synced hands the disk what was written every so
// often: large enough that the hint costs nothing, small enough that the
// final sync finds little left.
constexpr size_t kWriteBackEvery = size_t{2} << 20;

// Who hears of a failed write to standard output (set_output_failure_handler).
OutputFailureHandler g_output_failure_handler = nullptr;

void report_output_failure(bool closed_pipe) {
  OutputFailureHandler handler = g_output_failure_handler;
  g_output_failure_handler = nullptr;  // once: its own clean-up may write again
  if (handler != nullptr) handler(closed_pipe);
}

}  // namespace

void set_output_failure_handler(OutputFailureHandler handler) { g_output_failure_handler = handler; }

Stream::~Stream() {
  if (owns_buffer_) delete[] buffer_;
}

void Stream::attach(Handle handle, bool writing, bool text, bool unbuffered, int64_t position) {
  handle_ = handle;
  writing_ = writing;
  text_ = text;
  unbuffered_ = unbuffered;
  can_write_ = writing;
  can_read_ = !writing;
  // No break is taken here: the stream is still being set up, so the
  // clean-up would run before the caller holds it (and could not remove a
  // file just created), or in the middle of building a standard stream that
  // the clean-up itself prints to.
  int64_t pos = position >= 0 ? position : static_cast<int64_t>(::lseek(handle, 0, SEEK_CUR));
  buffer_file_pos_ = pos >= 0 ? pos : 0;  // pipes and terminals have none
  ptr = buffer_;
  count = writing && buffer_ != nullptr && !unbuffered ? static_cast<int32_t>(buffer_size_) : 0;
}

bool Stream::allocate_buffer() {
  if (buffer_ != nullptr) return true;
  buffer_ = new (std::nothrow) uint8_t[buffer_size_];
  if (buffer_ == nullptr) {
    error_ = true;
    return false;
  }
  owns_buffer_ = true;
  ptr = buffer_;
  count = writing_ && !unbuffered_ ? static_cast<int32_t>(buffer_size_) : 0;
  return true;
}

void Stream::set_buffer(size_t size) {
  if (memory_ || size == 0) return;
  bool holds_data = buffer_ != nullptr && (ptr != buffer_ || count != (writing_ ? static_cast<int32_t>(buffer_size_) : 0));
  if (holds_data) return;  // too late: bytes are in flight
  if (owns_buffer_) delete[] buffer_;
  buffer_ = nullptr;
  owns_buffer_ = false;
  // count is 32-bit, so a buffer never grows past what it can hold.
  buffer_size_ = std::min<size_t>(size, size_t{1} << 30);
  ptr = nullptr;
  count = 0;
}

bool Stream::begin_reading() {
  if (!writing_) return true;
  if (!can_read_) {
    error_ = true;
    return false;
  }
  if (!flush()) return false;
  writing_ = false;
  ptr = buffer_;
  count = 0;
  return true;
}

bool Stream::begin_writing() {
  if (writing_) return true;
  if (!can_write_ || closed_) {
    error_ = true;  // writing to a stream opened for reading
    return false;
  }
  int64_t logical = buffer_file_pos_ + (ptr - buffer_);
  if (count > 0 && sys::seek(handle_, logical, SEEK_SET) < 0) {
    error_ = true;
    return false;
  }
  buffer_file_pos_ = logical;
  writing_ = true;
  ptr = buffer_;
  count = buffer_ != nullptr && !unbuffered_ ? static_cast<int32_t>(buffer_size_) : 0;
  return true;
}

int Stream::fill() {
  if (is_standard_) send_held_error_output();  // a prompt goes out before the wait
  if (closed_ || !begin_reading()) {
    error_ = true;
    return -1;
  }
  if (count > 0) return (--count, *ptr++);
  if (memory_) {
    eof_ = true;
    return -1;
  }
  if (!allocate_buffer()) return -1;
  buffer_file_pos_ += ptr - buffer_;
  ptr = buffer_;
  count = 0;
  long n = sys::read_some(handle_, buffer_, buffer_size_);
  if (n <= 0) {
    (n < 0 ? error_ : eof_) = true;
    return -1;
  }
  count = static_cast<int32_t>(n) - 1;
  return *ptr++;
}

int Stream::flush_byte(int c) {
  if (memory_ || closed_ || !begin_writing()) {
    error_ = true;
    return -1;
  }
  uint8_t byte = static_cast<uint8_t>(c);
  if (holds_lines_) return hold(&byte, 1, false) ? byte : -1;
  if (flushes_held_err_) before_standard_output();
  if (flushes_std_out_) std_out().flush();
  if (unbuffered_) {
    if (!write_to_handle(&byte, 1)) return -1;
    ++buffer_file_pos_;
    return byte;
  }
  if (!allocate_buffer()) return -1;
  if (count <= 0 && !flush()) return -1;
  --count;
  *ptr++ = byte;
  return byte;
}

bool Stream::flush() {
  if (holds_lines_) return send_held();
  if (memory_ || closed_ || !writing_) return true;
  if (buffer_ == nullptr || ptr == buffer_) return true;
  size_t n = static_cast<size_t>(ptr - buffer_);
  // The buffer is given up either way, so that nothing is written twice.
  ptr = buffer_;
  count = unbuffered_ ? 0 : static_cast<int32_t>(buffer_size_);
  buffer_file_pos_ += static_cast<int64_t>(n);
  return write_to_handle(buffer_, n);
}

bool Stream::overwrite_buffered(int64_t offset, const void* data, size_t size) {
  // While writing, [buffer_, ptr) holds the bytes from buffer_file_pos_ on.
  if (memory_ || closed_ || !writing_ || buffer_ == nullptr || offset < buffer_file_pos_) return false;
  const auto held = static_cast<size_t>(ptr - buffer_);
  const auto start = static_cast<size_t>(offset - buffer_file_pos_);
  if (start > held || size > held - start) return false;
  std::memcpy(buffer_ + start, data, size);
  return true;
}

bool Stream::sync() {
  if (!flush()) return false;
  if (memory_ || closed_) return true;
  for (;;) {
    poll_break();
    if (::fsync(handle_) == 0) return true;
    if (errno == EINTR) continue;
    // Pipes and terminals have nothing to force out.
    if (errno == EINVAL || errno == EROFS) return true;
    error_ = true;
    return false;
  }
}

int Stream::read_char() {
  for (;;) {
    int c = get();
    if (!text_) return c;
    if (c == '\r') continue;
    if (c == kCtrlZ) {
      // Give the byte back, so that every later call sees the end too.
      --ptr;
      ++count;
      eof_ = true;
      return -1;
    }
    return c;
  }
}

size_t Stream::read(void* data, size_t size) {
  uint8_t* out = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    if (count > 0) {
      size_t k = std::min(static_cast<size_t>(count), size - done);
      std::memcpy(out + done, ptr, k);
      ptr += k;
      count -= static_cast<int32_t>(k);
      done += k;
      continue;
    }
    if (memory_) {
      eof_ = true;
      break;
    }
    if (size - done >= buffer_size_ && !writing_ && !closed_) {
      // A large request goes straight into the caller's memory.
      buffer_file_pos_ += ptr - buffer_;
      ptr = buffer_;
      long n = sys::read_some(handle_, out + done, size - done);
      if (n <= 0) {
        (n < 0 ? error_ : eof_) = true;
        break;
      }
      buffer_file_pos_ += n;
      done += static_cast<size_t>(n);
      continue;
    }
    int c = fill();
    if (c < 0) break;
    out[done++] = static_cast<uint8_t>(c);
  }
  return done;
}

size_t Stream::write(const void* data, size_t size) {
  if (memory_ || closed_ || !begin_writing()) {
    error_ = true;
    return 0;
  }
  const uint8_t* in = static_cast<const uint8_t*>(data);
  if (holds_lines_) return hold(data, size, false) ? size : 0;
  if (flushes_held_err_) before_standard_output();
  if (flushes_std_out_) std_out().flush();
  if (unbuffered_) {
    if (!write_to_handle(in, size)) return 0;
    buffer_file_pos_ += static_cast<int64_t>(size);
    return size;
  }
  if (!allocate_buffer()) return 0;
  size_t done = 0;
  while (done < size) {
    if (ptr == buffer_ && size - done >= buffer_size_) {
      if (!write_to_handle(in + done, size - done)) return done;
      buffer_file_pos_ += static_cast<int64_t>(size - done);
      return size;
    }
    if (count == 0 && !flush()) return done;
    size_t k = std::min(static_cast<size_t>(count), size - done);
    std::memcpy(ptr, in + done, k);
    ptr += k;
    count -= static_cast<int32_t>(k);
    done += k;
  }
  return done;
}

size_t Stream::put_block(const void* data, size_t size) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    if (count > 0 && writing_) {
      const size_t k = std::min(static_cast<size_t>(count), size - done);
      std::memcpy(ptr, in + done, k);
      ptr += k;
      count -= static_cast<int32_t>(k);
      done += k;
    } else if (flush_byte(in[done]) < 0) {
      break;
    } else {
      ++done;
    }
  }
  return done;
}

int Stream::print(const char* format, ...) {
  char local[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(local, sizeof local, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    error_ = true;
    return -1;
  }
  size_t length = static_cast<size_t>(n);
  size_t written;
  if (length < sizeof local) {
    written = write(local, length);
  } else {
    std::vector<char> big(length + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    written = write(big.data(), length);
  }
  va_end(again);
  return written == length ? n : -1;
}

bool Stream::seek(int64_t offset, int whence) {
  if (whence < 0 || whence > 2) return false;
  if (memory_) {
    int64_t size = (ptr - buffer_) + count;
    int64_t base = whence == 0 ? 0 : whence == 1 ? ptr - buffer_ : size;
    int64_t target = base + offset;
    if (target < 0 || target > size) return false;
    ptr = buffer_ + target;
    count = static_cast<int32_t>(size - target);
    eof_ = false;
    return true;
  }
  if (closed_) return false;
  if (writing_) {
    if (!flush()) return false;
    if (whence == 1) {
      offset += buffer_file_pos_;
      whence = 0;
    }
    int64_t r = sys::seek(handle_, offset, whence);
    if (r < 0) return false;
    buffer_file_pos_ = r;
    eof_ = false;
    return true;
  }
  int64_t logical = buffer_file_pos_ + (ptr - buffer_);
  if (whence == 1) {
    offset += logical;
    whence = 0;
  }
  if (whence == 0 && buffer_ != nullptr) {
    int64_t filled = (ptr - buffer_) + count;
    if (offset >= buffer_file_pos_ && offset <= buffer_file_pos_ + filled) {
      // Inside what is buffered: no system call, and the handle stays at
      // the end of the buffered bytes as the invariant wants.
      ptr = buffer_ + (offset - buffer_file_pos_);
      count = static_cast<int32_t>(filled - (offset - buffer_file_pos_));
      eof_ = false;
      return true;
    }
  }
  if (whence == 0 && offset < 0) return false;
  int64_t r = sys::seek(handle_, offset, whence);
  if (r < 0) return false;
  buffer_file_pos_ = r;
  ptr = buffer_;
  count = 0;
  eof_ = false;
  return true;
}

int64_t Stream::tell() {
  if (memory_) return ptr - buffer_;
  return buffer_file_pos_ + (ptr - buffer_);
}

long Stream::read_direct(void* data, size_t size) {
  if (memory_) return static_cast<long>(read(data, size));
  if (is_standard_) send_held_error_output();
  if (closed_ || !begin_reading()) return -1;
  if (count > 0) {
    // Unread buffered bytes come first in the file: give them back.
    int64_t logical = buffer_file_pos_ + (ptr - buffer_);
    if (sys::seek(handle_, logical, SEEK_SET) < 0) return -1;
  }
  buffer_file_pos_ += ptr - buffer_;
  ptr = buffer_;
  count = 0;
  long n = sys::read_some(handle_, data, size);
  if (n < 0) {
    error_ = true;
    return -1;
  }
  if (n == 0 && size > 0) eof_ = true;
  buffer_file_pos_ += n;
  return n;
}

long Stream::write_direct(const void* data, size_t size) {
  if (holds_lines_ && !closed_) {
    // A mark: it goes out at once, with the text of its line before it.
    return hold(data, size, true) ? static_cast<long>(size) : -1;
  }
  if (memory_ || closed_ || !begin_writing() || !flush()) {
    error_ = true;
    return -1;
  }
  if (flushes_held_err_) before_standard_output();
  if (flushes_std_out_) std_out().flush();
  if (!write_to_handle(data, size)) return -1;
  buffer_file_pos_ += static_cast<int64_t>(size);
  return static_cast<long>(size);
}

bool Stream::write_to_handle(const void* data, size_t size) {
  if (sys::write_all(handle_, data, size)) {
    if (write_back_early_ && (written_since_write_back_ += size) >= kWriteBackEvery) {
      sys::start_write_back(handle_);
      written_since_write_back_ = 0;
    }
    return true;
  }
  error_ = true;
  if (standard_output_) report_output_failure(errno == EPIPE);
  return false;
}

}  // namespace qz::platform

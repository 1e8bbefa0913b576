// Opening and closing streams, the list of open streams and the three
// standard streams.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/attributes.h"
#include "platform/console.h"
#include "platform/dir_cache.h"
#include "platform/dos_stamp.h"
#include "platform/file_identity.h"
#include "platform/interrupt.h"
#include "platform/name_compare.h"
#include "platform/stream.h"
#include "platform/sys_io.h"

namespace qz::platform {
namespace {

// Head of the list of every open stream (the standard ones included once
// they are used), so that process exit can flush them all.
Stream* g_open_streams = nullptr;

constexpr const char* kConsoleDevice = "/dev/tty";

struct Mode {
  bool valid = false;
  bool read = false;
  bool write = false;
  bool text = false;
};

// "rb", "rt", "r+b", "wb" (also "r" and "w", binary).
Mode parse_mode(const char* mode) {
  Mode m;
  if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w')) return m;
  m.read = mode[0] == 'r';
  m.write = mode[0] == 'w';
  for (const char* p = mode + 1; *p != '\0'; ++p) {
    if (*p == '+') {
      m.read = m.write = true;
    } else if (*p == 't') {
      m.text = true;
    } else if (*p != 'b') {
      return m;
    }
  }
  m.valid = true;
  return m;
}

// The console device "con" is the controlling terminal.
bool is_console_name(const char* path) { return folded_key(path) == "CON"; }

void flush_at_exit() { close_all_streams(); }

// Once per process, before the first stream writes: a normal return from
// main must not lose buffered output, and a reader that went away must come
// back as a write error rather than end the process in the middle of a
// commit.
void ensure_exit_flush() {
  static bool prepared = false;
  if (!prepared) {
    prepared = true;
    std::atexit(flush_at_exit);
    signal(SIGPIPE, SIG_IGN);
  }
}

// O_NOFOLLOW: a symbolic link planted under the name is never followed.
// O_NONBLOCK: a FIFO under the name must not hang the open.  Only regular
// files are kept, and the flag changes nothing for them, so it stays set
// rather than costing two more calls to clear.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK;

bool is_read_only_file(const std::string& real) {
  struct stat st {};
  return lstat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

// The handle of the created (or truncated) regular file, or -1.
// `missing`: a search has just found nothing of the name.
int open_for_create(const std::string& real, bool missing) {
  if (missing) {
    // The usual case for an extracted file.  O_EXCL makes this call the one
    // that makes the file, so it is a new regular file and no read-only
    // file was in the way; a name made by someone else meanwhile is
    // handled below like any existing one.
    const int fd = sys::open_file(real.c_str(), kCreateFlags | O_EXCL, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  if (is_read_only_file(real)) {
    // As on DOS, a read-only file is not overwritten, whoever runs us.
    errno = EACCES;
    return -1;
  }
  const int fd = sys::open_file(real.c_str(), kCreateFlags, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A FIFO or device under the name is not a file we may create.
    sys::close_file(fd);
    return -1;
  }
  return fd;
}

// Opens an existing file under its name without regard to case.  The name
// as given is tried first: when it opens, the case-insensitive resolution
// would have kept it as it is (an exact spelling wins, and a name that opens
// exists), so the lookup it makes first is saved.  Any failure falls back to
// the resolution, which then decides exactly as before.
int open_resolved(const char* path, int flags) {
  if (!dir_cache::resolves_first(path)) {
    const int fd = sys::open_file(path, flags);
    if (fd >= 0) {
      // The resolution forgets the last missing name whenever a name is there.
      dir_cache::forget_missing();
      dir_cache::note_resolved(path, path);
      return fd;
    }
  }
  std::string real = dir_cache::resolve(path);
  dir_cache::note_resolved(path, real);
  return sys::open_file(real.c_str(), flags);
}

}  // namespace

void Stream::enlist() {
  next_open_ = g_open_streams;
  g_open_streams = this;
}

void Stream::delist() {
  for (Stream** link = &g_open_streams; *link != nullptr; link = &(*link)->next_open_) {
    if (*link == this) {
      *link = next_open_;
      break;
    }
  }
  next_open_ = nullptr;
}

bool Stream::release_handle() {
  bool ok = flush() && !(can_write_ && error_);
  if (!closed_ && !memory_ && !is_standard_ && handle_ >= 0) {
    if (!sys::close_file(handle_)) ok = false;
  }
  closed_ = true;
  ptr = buffer_;
  count = 0;  // the inline get() and put() now take the slow path and fail
  return ok;
}

Stream* open_stream(const char* path, const char* mode) {
  OpenedFile unused;
  return open_stream(path, mode, unused);
}

Stream* open_stream(const char* path, const char* mode, OpenedFile& opened) {
  Mode m = parse_mode(mode);
  if (!m.valid || path == nullptr) return nullptr;
  if (mode[0] == 'w') return create_stream(path, 0);
  int fd;
  if (is_console_name(path)) {
    fd = sys::open_file(kConsoleDevice, (m.write ? O_RDWR : O_RDONLY) | O_NOCTTY);
  } else {
    fd = open_resolved(path, m.write ? O_RDWR : O_RDONLY);
  }
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    sys::close_file(fd);
    return nullptr;
  }
  opened.attribute = attribute_of_path(st, path);
  opened.dos_time = time_to_dos_time(st.st_mtime);
  opened.size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  opened.identity = identity_of(st);
  ensure_exit_flush();
  Stream* s = new (std::nothrow) Stream;
  if (s == nullptr) {
    sys::close_file(fd);
    return nullptr;
  }
  s->attach(fd, false, m.text, false, 0);  // just opened: at offset 0
  s->can_read_ = true;
  s->can_write_ = m.write;
  s->enlist();
  return s;
}

Stream* create_stream(const char* path, uint8_t attribute) {
  if (path == nullptr) return nullptr;
  bool missing = false;
  std::string real = dir_cache::resolve_for_create(path, missing);
  const int fd = open_for_create(real, missing);
  if (fd < 0) return nullptr;
  dir_cache::note_added(real);
  struct stat st {};
  if ((attribute & 0x01) != 0 && fstat(fd, &st) == 0) {
    // Permissions are checked at open, so the open handle stays writable.
    fchmod(fd, st.st_mode & 07555);
  }
  ensure_exit_flush();
  Stream* s = new (std::nothrow) Stream;
  if (s == nullptr) {
    sys::close_file(fd);
    return nullptr;
  }
  s->attach(fd, true, false, false, 0);  // created empty: at offset 0
  s->enlist();
  return s;
}

Stream* stream_on_handle(Handle handle, const char* mode) {
  Mode m = parse_mode(mode);
  if (!m.valid || handle < 0) return nullptr;
  ensure_exit_flush();
  Stream* s = new (std::nothrow) Stream;
  if (s == nullptr) return nullptr;
  s->attach(handle, m.write && !m.read, m.text, false);
  s->can_read_ = m.read;
  s->can_write_ = m.write;
  // A copy of a standard handle may share its file with standard error:
  // it takes turns with the held error text as standard output does.
  s->flushes_held_err_ = m.write;
  s->enlist();
  return s;
}

Stream* memory_stream(const uint8_t* data, size_t size) {
  Stream* s = new (std::nothrow) Stream;
  if (s == nullptr) return nullptr;
  s->memory_ = true;
  s->can_read_ = true;
  s->aim_memory(const_cast<uint8_t*>(data), size);  // never written: can_write_ is off
  return s;
}

Stream* memory_output_stream(uint8_t* data, size_t capacity) {
  Stream* s = new (std::nothrow) Stream;
  if (s == nullptr) return nullptr;
  s->memory_ = true;
  s->can_write_ = true;
  s->writing_ = true;
  s->aim_memory(data, capacity);
  return s;
}

void Stream::aim_memory(uint8_t* data, size_t size) {
  if (!memory_) return;
  buffer_ = data;
  buffer_size_ = size;
  ptr = data;
  count = static_cast<int32_t>(size);
  error_ = false;
  eof_ = false;
}

int close_stream(Stream* stream) {
  if (stream == nullptr) return -1;
  bool ok = stream->closed_ ? true : stream->release_handle();
  if (stream->is_standard_) {
    stream->closed_ = false;  // the standard streams live on
    return ok ? 0 : -1;
  }
  stream->delist();
  delete stream;
  return ok ? 0 : -1;
}

void close_all_streams() {
  // The objects stay allocated: the clean-up may still hold pointers to
  // them and close them again, which then only frees them.
  for (Stream* s = g_open_streams; s != nullptr; s = s->next_open_) {
    if (!s->closed_) s->release_handle();
    if (s->is_standard_) s->closed_ = false;
  }
}

Stream& std_in() {
  static Stream* s = [] {
    Stream* in = new Stream;
    in->attach(0, false, false, false);
    in->is_standard_ = true;
    in->enlist();
    return in;
  }();
  return *s;
}

Stream& std_out() {
  static Stream* s = [] {
    ensure_exit_flush();
    Stream* out = new Stream;
    out->attach(1, true, false, false);
    out->is_standard_ = true;
    out->standard_output_ = true;
    out->enlist();
    return out;
  }();
  return *s;
}

Stream& std_err() {
  // Unbuffered: what is printed reaches the handle at once, and the marks
  // written straight to the handle join it in order.  Off a terminal the
  // text is held until its line ends or a mark is drawn (see stream.h).
  static Stream* s = [] {
    ensure_exit_flush();
    Stream* err = new Stream;
    err->attach(2, true, false, true);
    err->is_standard_ = true;
    err->flushes_std_out_ = true;
    err->holds_lines_ = !is_console_handle(2);
    err->enlist();
    std_out().flushes_held_err_ = true;
    return err;
  }();
  return *s;
}

Handle duplicate_handle(Handle handle) {
  poll_break();
  return fcntl(handle, F_DUPFD_CLOEXEC, 0);
}

bool reopen_standard_input(const char* path, const char* mode) {
  Mode m = parse_mode(mode);
  if (!m.valid || !m.read || path == nullptr) return false;
  int fd;
  if (is_console_name(path)) {
    fd = sys::open_file(kConsoleDevice, O_RDONLY | O_NOCTTY);
  } else {
    std::string real = dir_cache::resolve(path);
    fd = sys::open_file(real.c_str(), O_RDONLY);
  }
  if (fd < 0) return false;
  if (fd != 0) {
    int r;
    do {
      r = dup2(fd, 0);
    } while (r < 0 && errno == EINTR);
    sys::close_file(fd);
    if (r < 0) return false;
  }
  Stream& in = std_in();
  in.attach(0, false, m.text, false);
  in.closed_ = false;
  in.error_ = in.eof_ = false;
  in.ptr = in.buffer_;
  in.count = 0;
  return true;
}

}  // namespace qz::platform

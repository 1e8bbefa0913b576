// Buffered byte streams of our own, over a file handle or over memory.
//
// The bit reader and writer of the engine work on a stream's buffer directly:
// `ptr` is the next byte to read (or the next free byte to write) and `count`
// is how many bytes can still be read from (or written into) the buffer.
// When `count` is 0 they call fill() or flush_byte(), exactly like the
// inline get() and put() below.  `ptr` and `count` describe the stream's
// current direction (writing() tells which): a stream opened for reading
// is always reading, a created one always writing; only "r+b" switches,
// through fill() and flush_byte().
//
// Text mode ("rt") drops carriage returns and treats Ctrl-Z as the end of the
// file; it applies only to read_char().  Binary mode ("rb", "wb") passes every
// byte.  Every call that reaches the operating system first checks for a
// pending interruption (see interrupt.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qz::platform {

using Handle = int;

// Which file a status describes, and in which state: two statuses with the
// same identity are of one file whose data did not change in between, as
// far as its size and time stamps tell.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What the status that open_stream takes anyway tells of the file it opened:
// what handle_attributes, get_handle_dos_time and handle_file_size would
// answer right after the open, without asking the handle three more times.
struct OpenedFile {
  int attribute = -1;
  uint32_t dos_time = 0;
  uint64_t size = 0;
  FileIdentity identity;
};

class Stream {
 public:
  uint8_t* ptr = nullptr;  // next byte to read / next free byte to write
  int32_t count = 0;       // bytes left to read / free bytes left to write

  // Reads the next byte through the buffer; -1 at end of file or on error.
  // The direction test keeps a stream's buffer for what it holds: a put on
  // a stream that is reading (or a get on one that is writing) takes the
  // slow path, which changes direction or fails.
  int get() { return count > 0 && !writing_ ? (--count, *ptr++) : fill(); }
  // Writes one byte through the buffer; returns it, or -1 on error.
  int put(int c) {
    return count > 0 && writing_ ? (--count, *ptr++ = static_cast<uint8_t>(c)) : flush_byte(c);
  }

  // Slow paths of get() and put().
  int fill();
  int flush_byte(int c);

  // Reads one character honouring text mode; -1 at end.
  int read_char();
  // Buffered block read and write; return the bytes transferred.
  size_t read(void* data, size_t size);
  size_t write(const void* data, size_t size);
  // Writes as `size` calls of put() would: through the buffer, handing it to
  // the handle only when it is full and another byte comes, never straight
  // past it.  Output made elsewhere and replayed with this reaches the
  // system in the very writes the bit writer would have made.  Returns the
  // bytes taken; fewer on an error.
  size_t put_block(const void* data, size_t size);
  // printf-style output through the buffer.
  int print(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // whence: 0 from start, 1 from current position, 2 from end.  Discards
  // buffered input, flushes buffered output.  False on failure.
  bool seek(int64_t offset, int whence);
  int64_t tell();
  // Writes buffered output to the handle; false (and the error flag) on failure.
  bool flush();
  // Overwrites output that is still in the write buffer: the `size` bytes
  // at file offset `offset` become `data`, with no system call and no change
  // of position.  False (and nothing changed) unless every one of those
  // bytes was written through this stream and not yet handed to the handle;
  // the caller then seeks and writes as usual.
  bool overwrite_buffered(int64_t offset, const void* data, size_t size);
  // flush() and then force the file's data to stable storage.
  bool sync();
  // For a file that will be synced: the disk starts on what is written as
  // it goes, so that sync() waits for little more than the last stretch.
  void write_back_early() { write_back_early_ = true; }

  // Gives the stream a buffer of this size (before any transfer).
  void set_buffer(size_t size);

  bool error() const { return error_; }
  bool eof() const { return eof_; }
  void clear_error() { error_ = false; eof_ = false; }
  bool is_memory() const { return memory_; }
  // The whole block of a memory stream made by memory_stream (null for any
  // other stream), and its size.
  const uint8_t* memory_block() const { return memory_ && can_read_ ? buffer_ : nullptr; }
  size_t memory_block_size() const { return memory_ && can_read_ ? buffer_size_ : 0; }
  // Points a memory stream at another block: for a stream from
  // memory_stream, `size` bytes to read; for one from memory_output_stream,
  // room for `size` bytes.  Position, end and error start afresh.
  void aim_memory(uint8_t* data, size_t size);
  bool writing() const { return writing_; }
  Handle handle() const { return handle_; }
  // Marks a stream on a copy of the standard output handle: a write it
  // cannot make is a failure of standard output (see set_output_failure_handler).
  void mark_standard_output() { standard_output_ = true; }
  bool is_standard_output() const { return standard_output_; }

  // Unbuffered transfers on the stream's handle (the caller flushes first
  // when it mixes them with buffered output).  Return bytes transferred, or
  // -1 on error.  Writes are retried until complete or failed.  On standard
  // error that holds its lines (see std_err) a write joins the held text,
  // which then goes out with it in one write.
  long read_direct(void* data, size_t size);
  long write_direct(const void* data, size_t size);

 private:
  friend Stream* open_stream(const char*, const char*, OpenedFile&);
  friend Stream* create_stream(const char*, uint8_t);
  friend Stream* stream_on_handle(Handle, const char*);
  friend Stream* memory_stream(const uint8_t*, size_t);
  friend Stream* memory_output_stream(uint8_t*, size_t);
  friend int close_stream(Stream*);
  friend void close_all_streams();
  friend Stream& std_in();
  friend Stream& std_out();
  friend Stream& std_err();

  Stream() = default;
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // `position` is the handle's offset when the caller knows it (a file it
  // has just opened), else -1 and the handle is asked.
  void attach(Handle handle, bool writing, bool text, bool unbuffered, int64_t position = -1);
  bool allocate_buffer();
  // Direction changes of a stream open for both: output is flushed before
  // reading, and unread input is given back (by a seek) before writing.
  bool begin_reading();
  bool begin_writing();
  // Links into and out of the list of open streams.
  void enlist();
  void delist();
  // Flushes and releases the handle; the object stays (see close_all_streams).
  bool release_handle();
  // Writes all of it to the handle.  A failure sets the error flag and, on
  // standard output, is reported to the output failure handler.
  bool write_to_handle(const void* data, size_t size);

  Handle handle_ = -1;
  bool writing_ = false;
  bool text_ = false;
  bool error_ = false;
  bool eof_ = false;
  bool unbuffered_ = false;   // standard error writes through at once
  bool owns_buffer_ = false;
  bool is_standard_ = false;  // one of the three standard streams
  bool standard_output_ = false;  // standard output or a stream on a copy of it
  bool write_back_early_ = false;
  size_t written_since_write_back_ = 0;
  uint8_t* buffer_ = nullptr;
  size_t buffer_size_ = 4096;
  int64_t buffer_file_pos_ = 0;  // file position of buffer_[0] while reading
  Stream* next_open_ = nullptr;  // list of open streams, for process exit
  bool memory_ = false;     // reads from memory, no handle
  bool can_read_ = false;
  bool can_write_ = false;
  bool closed_ = false;     // handle released by close_all_streams
  bool flushes_std_out_ = false;  // standard error: standard output goes first
  // Standard error that is no terminal: what is written waits here until a
  // line ends, a mark is drawn, or anything else is written or read.
  bool holds_lines_ = false;
  std::string held_;
  // Standard output and writing streams on copied handles: held error
  // text goes first (see std_err).
  bool flushes_held_err_ = false;
  // Appends to held_ and sends it when `send_now` or a line ended.
  bool hold(const void* data, size_t size, bool send_now);
  bool send_held();
  void before_standard_output();
  friend void send_held_error_output();
  friend bool reopen_standard_input(const char*, const char*);
};

// Opens an existing file.  mode: "rb", "rt", "r+b" (read and write); "wb"
// is create_stream with no attribute.  The name "con" (any case) is the
// console, the controlling terminal.  Null on failure, and for a directory.
Stream* open_stream(const char* path, const char* mode);
Stream* open_stream(const char* path, const char* mode, OpenedFile& opened);
// Creates (or truncates) a file for writing in binary mode with the given
// DOS attribute (read-only takes effect on the file at once, while this
// stream can still write it).  Never follows a symbolic link at the final
// component, never opens a FIFO or device, and, as on DOS, fails on an
// existing read-only file.
Stream* create_stream(const char* path, uint8_t attribute);
// A new stream on an existing handle (which it then owns); mode "rb", "rt",
// "wb", "r+b".
Stream* stream_on_handle(Handle handle, const char* mode);
// A read-only stream over memory: `size` readable bytes at `data`.
Stream* memory_stream(const uint8_t* data, size_t size);
// A write-only stream into memory: room for `capacity` bytes at `data`;
// tell() is the number written.  A write past the room fails (it is never
// flushed anywhere).  Like memory_stream, it is not in the list of open
// streams and touches nothing that other streams share, so a helper thread
// may use one of its own.
Stream* memory_output_stream(uint8_t* data, size_t capacity);
// Flushes and closes; 0 on success, -1 when the flush or close failed.
int close_stream(Stream* stream);
// Flushes and closes every open stream (process exit).  The standard
// streams are flushed only.  The objects stay allocated, so that a clean-up
// still holding one may close_stream it afterwards (which then only frees
// it); every transfer on them fails in between.
void close_all_streams();

// The standard streams.  Standard output is buffered (and flushed at exit);
// whatever it still holds is flushed before each write to standard error,
// so that the two appear in the order they were written, on a terminal and
// in a file that both go to.  Standard error on a terminal is unbuffered.
// Anywhere else it holds its text briefly and sends it in one write when a
// line ends or a progress mark is drawn, so that the line of a small file
// costs two writes, not six; held text also goes out before standard output
// takes anything, before standard input or the console is read, and at
// exit.  The bytes and their order are the same either way.
Stream& std_in();
Stream& std_out();
Stream& std_err();

// Sends what standard error holds (before waiting for input, say).
void send_held_error_output();

// What a failed write to standard output does: `closed_pipe` tells that the
// reader has gone (a closed pipe) rather than that the write failed (a full
// disk, a device error).  The handler is called from the write that failed,
// once: it is cleared before the call.  Without one the failure only sets
// the stream's error flag.
using OutputFailureHandler = void (*)(bool closed_pipe);
void set_output_failure_handler(OutputFailureHandler handler);

// Duplicates a handle; -1 on failure.
Handle duplicate_handle(Handle handle);

// Replaces standard input (handle 0 and the std_in() stream) by the file
// opened with `mode` ("rb" or "rt"); "con" names the console.  Unread input
// of the old standard input is discarded.  False (standard input unchanged)
// when the file cannot be opened.
bool reopen_standard_input(const char* path, const char* mode);

}  // namespace qz::platform

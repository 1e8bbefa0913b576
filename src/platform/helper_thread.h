// Work beside the main thread: helper threads, and the one file service a
// helper may call.
//
// Everything else in this layer belongs to the main thread (the stream list,
// the directory cache, break checking).  A helper touches only its own
// memory and the file it reads, so the main thread's view of the run stays
// what it would be without helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>

#include "platform/stream.h"

namespace qz::platform {

// The processors this process may run on (at least 1).
unsigned usable_processors();

// The most threads compression uses, whatever QZ_THREADS asks: each one
// holds its own buffers, so the bound keeps the memory of a run bounded.
constexpr unsigned kMostWorkerThreads = 64;

// The number of threads compression may use, the main thread included: the
// environment variable QZ_THREADS when it holds a positive decimal integer
// (at most kMostWorkerThreads), else usable_processors().  1 means no helper
// thread at all.
unsigned worker_threads();

// A thread beside the main one.  It starts with every signal blocked, so an
// interruption always reaches the main thread and is taken there.
class HelperThread {
 public:
  // False when the system cannot start one.
  bool start(void (*work)(void*), void* context);
  // Waits for the work function to return (nothing when never started).
  void join();
  // Lets the thread run on unwatched (one that cannot be waited for at exit).
  void detach();

 private:
  std::thread thread_;
};

// Memory for what a helper makes, taken from the system and given back to
// it page by page, so that what the helpers hold is exactly what they
// count: no allocator keeps freed blocks, and pages cost nothing until they
// are written.  Sizes are rounded up to whole pages (page_rounded).
size_t page_rounded(size_t size);
// Null when the system has no room.
uint8_t* map_pages(size_t size);
// Gives back the pages of `data` (as mapped with `size`) from byte `keep`
// on; keep 0 gives back the whole block.
void unmap_pages(uint8_t* data, size_t size, size_t keep = 0);
// Gives the system back the pages of blocks freed on the heap: the
// allocator keeps them otherwise, resident, wherever they lie between
// blocks still in use.
void give_back_freed_memory();

// A regular file that a helper reads from start to end.  Opened as
// open_stream would find it when the name is used as given (no case
// resolution), described by the same identity, and read in pieces.  Never
// waits for a FIFO or device, never takes an interruption: safe on a helper
// thread.  The handle closes with the object.
class HelperFile {
 public:
  HelperFile() = default;
  ~HelperFile() { close(); }
  HelperFile(const HelperFile&) = delete;
  HelperFile& operator=(const HelperFile&) = delete;

  // False (and nothing open) when the name opens no regular file or the
  // file is larger than `largest` bytes.
  bool open(const char* path, uint64_t largest);
  // The file as it was when opened.
  const FileIdentity& identity() const { return identity_; }
  // Reads until `size` bytes are there or the file ends: the bytes read,
  // or -1 on an error.
  long read(uint8_t* data, size_t size);
  void close();

 private:
  int fd_ = -1;
  FileIdentity identity_;
};

}  // namespace qz::platform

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

 private:
  std::thread thread_;
};

// Reads the regular file at `path` (used as given, no case resolution) whole
// into `buffer`, which has room for `capacity` bytes, and describes it as
// open_stream would.  False, with nothing to rely on, when the name opens no
// regular file, the file is larger than `capacity`, or what was read does
// not come to the size the file had when opened.  Never waits for a FIFO
// or device, never takes an interruption: safe on a helper thread.
bool read_small_file(const char* path, uint8_t* buffer, size_t capacity, size_t& size,
                     FileIdentity& identity);

}  // namespace qz::platform

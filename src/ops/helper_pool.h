// The main thread's side of a pool of helper threads, shared by the helpers
// that compress ahead and those that decode ahead: asking them to stop,
// waiting for them with an interruption taken meanwhile, and stopping them
// at exit.  A pool is a record that holds these members.
#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <mutex>

#include "platform/interrupt.h"

namespace qz {

template <class Pool>
concept HelperPool = requires(Pool& pool) {
  { pool.lock } -> std::same_as<std::mutex&>;
  { pool.work } -> std::same_as<std::condition_variable&>;    // the helpers wait on it
  { pool.result } -> std::same_as<std::condition_variable&>;  // the main thread waits on it
  { pool.stopping } -> std::same_as<bool&>;
  { pool.stop_requested } -> std::same_as<std::atomic<bool>&>;  // `stopping`, read without the lock
  { pool.running } -> std::same_as<unsigned&>;                  // helper threads that have not returned
};

// Under the lock: every helper returns once done with its current job.
template <HelperPool Pool>
void ask_helpers_to_stop(Pool& pool) {
  pool.stopping = true;
  pool.stop_requested.store(true, std::memory_order_relaxed);
  pool.work.notify_all();
}

// The main thread's wait for `done`.  An interruption is taken meanwhile,
// outside the lock, as it would be in a read of its own (of a file that
// hangs, say).
template <HelperPool Pool, class Done>
void wait_for_helpers(Pool& pool, std::unique_lock<std::mutex>& guard, Done done) {
  while (!pool.result.wait_for(guard, std::chrono::milliseconds(20), done)) {
    guard.unlock();
    platform::poll_break();
    guard.lock();
  }
}

// Every helper is asked to stop and has returned.
template <HelperPool Pool>
void stop_helpers(Pool& pool) {
  std::unique_lock guard(pool.lock);
  ask_helpers_to_stop(pool);
  wait_for_helpers(pool, guard, [&] { return pool.running == 0; });
}

// At exit, every helper is asked to stop; whether all of them returned.  A
// helper stuck in a read that hangs must not hold the process: after a short
// wait it is left to end with the process (it touches nothing the exit tears
// down, and its memory stays reachable), and the pool is not released.
template <HelperPool Pool>
bool stop_helpers_at_exit(Pool& pool) {
  std::unique_lock guard(pool.lock);
  ask_helpers_to_stop(pool);
  return pool.result.wait_for(guard, std::chrono::milliseconds(500), [&] { return pool.running == 0; });
}

}  // namespace qz

// Exit handlers, process exit and the largest free block.
#include "platform/process.h"

#include <cstdlib>
#include <vector>

#include "platform/interrupt.h"
#include "platform/stream.h"

namespace qz::platform {
namespace {

// Ample memory unless a test asked for less: the encoder's largest set-up
// needs 164,864 bytes, so one mebibyte stands for "plenty".
constexpr size_t kAmpleMemory = size_t{1} << 20;

struct ProcessState {
  std::vector<void (*)()> exit_handlers;
  std::vector<void (*)()> helper_stops;
  size_t free_block_limit = 0;  // 0: ample
  bool exiting = false;
};

ProcessState& process_state() {
  static ProcessState state;  // built on first use, never torn down early
  return state;
}

}  // namespace

void register_exit_handler(void (*handler)()) {
  if (handler != nullptr) process_state().exit_handlers.push_back(handler);
}

void register_helper_stop(void (*stop)()) {
  if (stop != nullptr) process_state().helper_stops.push_back(stop);
}

void stop_helpers() {
  std::vector<void (*)()>& stops = process_state().helper_stops;
  while (!stops.empty()) {
    void (*stop)() = stops.back();
    stops.pop_back();
    stop();
  }
}

void exit_process(int status) {
  ProcessState& state = process_state();
  stop_helpers();
  if (!state.exiting) {
    state.exiting = true;  // a handler that exits again must not loop
    while (!state.exit_handlers.empty()) {
      void (*handler)() = state.exit_handlers.back();
      state.exit_handlers.pop_back();
      handler();
    }
  }
  // The process is going: a break now must not start the clean-up again
  // while the streams are closed.
  set_break_checking(false);
  close_all_streams();
  std::exit(status);
}

size_t largest_free_block() {
  size_t limit = process_state().free_block_limit;
  return limit != 0 ? limit : kAmpleMemory;
}

void set_largest_free_block_for_tests(size_t bytes) { process_state().free_block_limit = bytes; }

}  // namespace qz::platform

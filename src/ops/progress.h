// The per-file line on the error stream: verb, display name, a row of dots
// that the coders fill with marks, and a closing word or message; the log
// of names on standard output when it is redirected; the file counters of
// the long layout.
#pragma once

#include <cstdint>

namespace qz {

struct EntryHeader;

inline constexpr int kDisplayNameSize = 88;
inline constexpr uint16_t kNormalWidth = 57;
inline constexpr uint16_t kLongWidth = 67;
// The next tick of a row that draws nothing (more).
inline constexpr uint32_t kNoMoreMarks = 0xFFFFFFFF;

struct ProgressState {
  const char* verb = "";
  char display_name[kDisplayNameSize] = {};
  uint16_t width = kNormalWidth;
  // The tick arithmetic is 32-bit with 64-bit products, so that every file
  // size the format holds draws its row (a 4 GiB file has 2^19 blocks of
  // 8 KB, more than 16 bits count).
  bool has_indicator = false;  // false: the row is silent
  uint32_t tick_total = 0;
  uint32_t tick_count = 0;
  uint32_t next_tick = kNoMoreMarks;
  uint8_t mark = 0;
  uint32_t files_done = 0;  // lines begun (and files passed over) this archive
  // The number of files found for the archive lives with the file list
  // (select/file_list.h files_found()), which counts them as it collects.
};

extern ProgressState g_progress;

// Dictionary-sized blocks of a file, rounded up: its tick total.
uint32_t tick_total_for(uint32_t original_size, uint16_t dictionary_bits);
// After the mark at tick n, the tick of the next mark in a row of `width`
// columns spreading `total` ticks.
uint32_t next_mark_tick(uint32_t n, uint32_t total, uint32_t width);

// The line of `entry`: its name (its path in the long layout, or
// `given_name` when names are shown as given) after the verb.
void begin_file_line(const EntryHeader& entry, const char* verb, const char* given_name);
void start_progress(bool no_indicator, bool log_to_stdout);
void reset_ticks();
void reprint_file_line();
void show_result(const char* word);
void report_file(const EntryHeader& entry, const char* message, const char* given_name);
void list_file(const EntryHeader& entry, const char* verb);
void show_new_suffix(const char* new_extension);
void count_file();
void reset_file_counts();

// The real progress_tick (shared/services.h); install_progress makes it the
// tick handler.
void progress_tick_impl(uint8_t mark);
void install_progress();

}  // namespace qz

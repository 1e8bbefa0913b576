// The per-file line and its progress row.
//
// The row is drawn in two passes: start_progress writes one dot per column
// and returns the cursor to the first dot; progress_tick then overwrites the
// dots one by one, spreading the file's ticks evenly over the columns.  The
// marks go straight to the error handle, one byte each; the error stream
// writes through at once, so both arrive in order.
#include "ops/progress.h"

#include <algorithm>
#include <cstring>

#include "format/entry_header.h"
#include "ops/current_job.h"
#include "platform/stream.h"
#include "select/file_list.h"
#include "select/names.h"
#include "shared/messages.h"
#include "shared/services.h"
#include "shared/settings.h"

namespace qz {

ProgressState g_progress;

namespace {

constexpr const char* kElision = "...";

bool long_layout() { return g_settings.long_names != 0; }
bool no_line_at_all() { return g_settings.no_indicator == 2; }

// Copies a display source into display_name.  A source too long for it
// keeps its end (the file name is the informative part), after "...", and
// starts at a character boundary so no double-byte character is split.
void set_display_name(const char* source) {
  char* out = g_progress.display_name;
  const size_t room = kDisplayNameSize - 1;
  const size_t length = std::strlen(source);
  if (length <= room) {
    std::memcpy(out, source, length + 1);
  } else {
    const size_t keep = room - std::strlen(kElision);
    const char* from = source;
    while (static_cast<size_t>(source + length - from) > keep) {
      from += char_length(from);
    }
    std::strcpy(out, kElision);
    std::strcat(out, from);
  }
  make_printable(out);
}

}  // namespace

uint32_t tick_total_for(uint32_t original_size, uint16_t dictionary_bits) {
  const uint64_t block = uint64_t{1} << (dictionary_bits & 31);
  return static_cast<uint32_t>((block + original_size - 1) / block);
}

uint32_t next_mark_tick(uint32_t n, uint32_t total, uint32_t width) {
  if (total <= width) return n + 1;
  const uint64_t column = (uint64_t{n} * width + total - 1) / total;
  return static_cast<uint32_t>((column + 1) * total / width);
}

void begin_file_line(const EntryHeader& entry, const char* verb, const char* given_name) {
  ProgressState& p = g_progress;
  p.verb = verb;
  const char* source;
  if (given_name != nullptr && g_settings.long_names == 2) {
    source = given_name;
  } else if (long_layout()) {
    source = entry.path;
  } else {
    source = entry.name;
  }
  set_display_name(source != nullptr ? source : "");
  p.width = long_layout() ? kLongWidth : kNormalWidth;
  ++p.files_done;
}

void start_progress(bool no_indicator, bool log_to_stdout) {
  ProgressState& p = g_progress;
  p.has_indicator = false;
  if (no_indicator) return;
  if (log_to_stdout) platform::std_out().print(msg::log_format, p.display_name);
  if (no_line_at_all()) return;
  platform::Stream& err = platform::std_err();
  if (long_layout()) {
    err.print(msg::counter_format, static_cast<unsigned>(p.files_done));
    if (g_settings.command == 'U' || g_settings.command == 'M') {
      err.print(msg::total_format, static_cast<unsigned>(files_found()));
    }
    err.print(msg::long_name_format, p.display_name);
  }
  reprint_file_line();
  if (g_settings.no_indicator == 0) {
    p.has_indicator = true;
    p.tick_total = tick_total_for(g_job.original_size, g_job.dictionary_bits);
    const uint32_t dots = std::min<uint32_t>(p.tick_total, p.width);
    char row[kLongWidth];
    std::memset(row, '.', dots);
    err.write(row, dots);
    reprint_file_line();
  }
}

void reset_ticks() {
  ProgressState& p = g_progress;
  p.tick_count = 0;
  p.next_tick = p.has_indicator ? 0 : kNoMoreMarks;
}

// Between due columns only a count and a compare; the division is paid
// once per mark drawn.
void progress_tick_impl(uint8_t mark) {
  ProgressState& p = g_progress;
  p.mark = mark;
  const uint32_t n = p.tick_count++;
  if (n < p.next_tick) return;
  const uint8_t shown = mark == 0 ? static_cast<uint8_t>(msg::coder_mark_shown) : mark;
  platform::Stream& err = platform::std_err();
  err.write_direct(&shown, 1);  // a short write of a mark is of no consequence
  p.next_tick = next_mark_tick(n, p.tick_total, p.width);
}

void reprint_file_line() {
  if (no_line_at_all()) return;
  const ProgressState& p = g_progress;
  if (long_layout()) {
    platform::std_err().print(msg::long_line, p.verb);  // the name stands on the line above
  } else {
    platform::std_err().print(msg::normal_line, p.verb, p.display_name);
  }
}

void show_result(const char* word) {
  if (no_line_at_all()) return;
  platform::std_err().print(long_layout() ? msg::long_result : msg::normal_result, word);
}

void report_file(const EntryHeader& entry, const char* message, const char* given_name) {
  if (no_line_at_all()) return;
  begin_file_line(entry, msg::report_verb, given_name);
  g_job.original_size = 0;  // no dots: the message takes the row's place
  start_progress(false, false);
  platform::std_err().print(msg::report_format, message);
}

void list_file(const EntryHeader& entry, const char* verb) {
  begin_file_line(entry, verb, nullptr);
  const ProgressState& p = g_progress;
  if (g_settings.output_redirected) platform::std_out().print(msg::list_log_format, p.display_name);
  if (!no_line_at_all()) platform::std_err().print(msg::list_format, verb, p.display_name);
}

void show_new_suffix(const char* new_extension) {
  ProgressState& p = g_progress;
  char* name = p.display_name;
  const size_t room = kDisplayNameSize - 1;
  if (long_layout()) {
    std::strncat(name, msg::rename_separator, room - std::strlen(name));
  } else {
    *extension_of(name) = '\0';
  }
  std::strncat(name, new_extension, room - std::strlen(name));
}

void count_file() { ++g_progress.files_done; }

void reset_file_counts() {
  g_progress.files_done = 0;
  reset_files_found();
}

void install_progress() { set_tick_handler(&progress_tick_impl); }

}  // namespace qz

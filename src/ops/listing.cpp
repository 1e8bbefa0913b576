// The listing of L and V.
//
// Entry line, 75 columns:
//   0      "+" when the entry has a directory part and paths are not shown
//   2-13   the base name (L); blank under V, whose path stands on the line above
//   14-58  original and packed size, ratio in tenths of a per cent, date, time
//   60-63  attributes a, s, h, then o or w
//   65-69  method       71-74  CRC in hex, or "****" when the header has none
// A base name longer than its twelve columns stands on a line of its own
// above the entry line (as paths do under V), so the columns from 14 on never
// move.
#include "ops/listing.h"

#include <cstdio>
#include <cstring>

#include "format/entry_header.h"
#include "platform/local_time.h"
#include "platform/stream.h"
#include "select/names.h"
#include "shared/messages.h"
#include "shared/settings.h"

namespace qz {

ListTotals g_list_totals;

namespace {

constexpr int kNameColumn = 2;
constexpr int kNameWidth = 12;
constexpr int kFlagsColumn = 59;
constexpr int kMethodColumn = 65;
constexpr int kCrcColumn = 71;
constexpr const char* kAttributeLetters = "ohs--a";  // by bit number
// Tenths of a per cent the three ratio columns can show (999.9%).  A larger
// ratio (data much larger than its file) would widen the line.
constexpr uint32_t kLargestShownRatio = 9999;

void write_line(const char* text, size_t length) {
  platform::Stream& out = platform::std_out();
  out.write(text, length);
  out.write("\n", 1);
}

void write_text_line(const char* text) { write_line(text, std::strlen(text)); }

// A stored name on a line of its own, shown safely.
void write_name_line(const char* name) {
  const std::string shown = printable(name);
  write_line(shown.data(), shown.size());
}

// The ratio of two sums that may exceed 32 bits: both are scaled down
// alike until they fit, which leaves every 32-bit case exactly as ratio()
// computes it.
uint32_t wide_ratio(uint64_t packed, uint64_t original) {
  while (packed > 0xFFFFFFFFu || original > 0xFFFFFFFFu) {
    packed >>= 1;
    original >>= 1;
  }
  return ratio(static_cast<uint32_t>(packed), static_cast<uint32_t>(original), 3);
}

}  // namespace

void format_figures(char* line, int32_t time, uint64_t original, uint64_t packed) {
  uint32_t r = wide_ratio(packed, original);
  if (r > kLargestShownRatio) r = kLargestShownRatio;
  platform::LocalTime local;
  platform::to_local_time(time, local);
  std::snprintf(line + kFiguresColumn, kLineBufferSize - kFiguresColumn,
                "%10llu%10llu %3d.%1d%% %02d-%02d-%02d %02d:%02d:%02d",
                static_cast<unsigned long long>(original), static_cast<unsigned long long>(packed),
                static_cast<int>(r / 10), static_cast<int>(r % 10), local.year % 100, local.month,
                local.day, local.hour, local.minute, local.second);
}

void begin_listing() {
  g_list_totals = ListTotals{};
  if (g_settings.no_indicator != 0) return;
  platform::Stream& out = platform::std_out();
  out.print("%s", msg::list_heading_1);
  out.print("%s", msg::list_heading_2);
}

void list_entry(const EntryHeader& e) {
  const bool with_paths = g_settings.with_paths != 0;
  if (g_settings.no_indicator != 0) {
    write_name_line(with_paths ? e.path : e.name);
    return;
  }

  char line[kLineBufferSize];
  std::memset(line, ' ', kFiguresColumn);
  format_figures(line, e.time, e.original_size, e.packed_size);
  std::snprintf(line + kFlagsColumn, sizeof line - kFlagsColumn, " ---w       %04X",
                static_cast<unsigned>(e.crc));
  std::memcpy(line + kMethodColumn, e.method, 5);
  for (int b = 0; b <= 5; ++b) {
    if ((e.attribute >> b & 1) != 0) line[b <= 2 ? 63 - b : 60] = kAttributeLetters[b];
  }
  if (e.level == -1) std::memcpy(line + kCrcColumn, "****", 4);

  if (with_paths) {
    write_name_line(e.path);
  } else {
    if (e.name != e.path) line[0] = '+';
    const std::string name = printable(e.name);
    if (name.size() > static_cast<size_t>(kNameWidth)) {
      write_name_line(e.name);
    } else {
      std::memcpy(line + kNameColumn, name.data(), name.size());
    }
  }
  write_line(line, kListLineWidth);

  ListTotals& t = g_list_totals;
  ++t.count;
  t.total_original += e.original_size;
  t.total_packed += e.packed_size;
}

void end_listing(int32_t archive_time) {
  if (g_settings.no_indicator != 0) return;
  const ListTotals& t = g_list_totals;
  platform::Stream& out = platform::std_out();
  if (t.count == 0) {
    out.print("%s", msg::list_no_entries);
    return;
  }
  out.print("%s", msg::list_rule);
  // The count may run past its field into the word; the figures still
  // begin at column 14.
  char line[kLineBufferSize];
  int at = std::snprintf(line, sizeof line, msg::list_count_format, static_cast<int>(t.count));
  std::snprintf(line + at, sizeof line - at, "%s", msg::list_count_word);
  format_figures(line, archive_time, t.total_original, t.total_packed);
  write_text_line(line);
}

}  // namespace qz

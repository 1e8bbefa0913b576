// The L and V listing: a heading, one 75-column line per selected entry,
// and a totals line, all on standard output.
#pragma once

#include <cstdint>

namespace qz {

struct EntryHeader;

// Totals of one archive's listing.  The sums are 64-bit so that archives
// holding more than 4 GiB in all still add up.
struct ListTotals {
  uint32_t count = 0;
  uint64_t total_original = 0;
  uint64_t total_packed = 0;
};

extern ListTotals g_list_totals;

// Columns of an entry line, and where the figures begin.
inline constexpr int kListLineWidth = 75;
inline constexpr int kFiguresColumn = 14;
inline constexpr int kFiguresEnd = 59;
inline constexpr int kLineBufferSize = 96;

// Resets the totals and, unless no_indicator is set, writes the heading.
void begin_listing();
// The entry's line (or lines) and its share of the totals.
void list_entry(const EntryHeader& entry);
// The totals (or the no-entries message) with the archive's own time.
void end_listing(int32_t archive_time);

// Columns 14 to 58 of a line: sizes, ratio, date and time; a NUL at 59.
// Sums beyond ten digits widen the figures, so `line` holds at least
// kLineBufferSize bytes.
void format_figures(char* line, int32_t time, uint64_t original, uint64_t packed);

}  // namespace qz

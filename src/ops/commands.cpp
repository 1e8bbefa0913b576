// The operations of every command, row by row, with the rule that gives
// each command its entries: the selected ones, or, for the changing
// commands, every one.
#include "ops/commands.h"

#include "format/entry_header.h"
#include "ops/add.h"
#include "ops/decode_ahead.h"
#include "ops/extract.h"
#include "ops/extract_caches.h"
#include "ops/listing.h"
#include "ops/progress.h"
#include "ops/self_extractor.h"
#include "platform/stream.h"
#include "select/file_list.h"
#include "shared/messages.h"
#include "shared/run_state.h"
#include "shared/settings.h"

namespace qz {
namespace {

// Set-up.

void set_up_self_extractor() {
  show_heading(msg::heading_self_extracting);
  begin_self_extractor();
}
void set_up_test() { show_heading(msg::heading_testing); }
void set_up_extract() { show_heading(msg::heading_extracting); }
void set_up_delete() { show_heading(msg::heading_deleting); }
void set_up_freshen() { show_heading(msg::heading_freshening); }
void set_up_update() {
  show_heading(g_run.archive_stream != nullptr ? msg::heading_updating : msg::heading_creating);
  collect_files();
}
void set_up_add() {
  g_settings.skip_time_check = 1;
  g_settings.command = 'U';
  set_up_update();
}
void set_up_list() {
  show_heading(msg::heading_listing);
  begin_listing();
}
void set_up_view() {
  g_settings.with_paths = 1;
  g_settings.command = 'L';
  set_up_list();
}

// Each entry.  The commands that only read, and S, act on the selected
// entries alone; the changing commands also decide about every other one.

int test_selected(EntryHeader& entry, const char* selection) {
  if (selection != nullptr) test_entry(entry);
  return 0;
}
int print_selected(EntryHeader& entry, const char* selection) {
  if (selection != nullptr) print_entry(entry);
  return 0;
}
int extract_selected(EntryHeader& entry, const char* selection) {
  if (selection != nullptr) extract_entry(entry, selection);
  return 0;
}
int list_selected(EntryHeader& entry, const char* selection) {
  if (selection != nullptr) list_entry(entry);
  return 0;
}
int update_any(EntryHeader& entry, const char*) { return update_entry(entry); }
int self_extract_selected(EntryHeader& entry, const char* selection) {
  return selection != nullptr && add_to_self_extractor(entry) != 0 ? 1 : 0;
}
// D: a selected entry is left out of the new archive, every other one is
// copied.
int delete_selected(EntryHeader& entry, const char* selection) {
  if (selection == nullptr) {
    copy_entry(entry);
    return 0;
  }
  list_file(entry, msg::delete_verb);
  platform::std_err().print("\n");
  return 1;
}

// After the last entry.

int nothing_after(EntryHeader&, const char*) { return 0; }
// T and E: the helpers decoding ahead stop with the last entry.
int stop_decoding(EntryHeader&, const char*) {
  stop_decoding_ahead();
  return 0;
}
int add_unmatched(EntryHeader& entry, const char*) { return add_remaining_files(entry); }
int finish_listing(EntryHeader&, const char*) {
  end_listing(get_file_time(g_run.archive_stream));
  return 0;
}
int finish_self_extracting(EntryHeader&, const char* last_selection) {
  finish_self_extractor(last_selection);
  return 0;
}

}  // namespace

const CommandOps kAddOps = {set_up_add, update_any, add_unmatched, nullptr};
const CommandOps kUpdateOps = {set_up_update, update_any, add_unmatched, nullptr};
const CommandOps kMoveOps = {set_up_update, update_any, add_unmatched, remove_moved_files};
const CommandOps kFreshenOps = {set_up_freshen, freshen_entry, nothing_after, nullptr};
const CommandOps kDeleteOps = {set_up_delete, delete_selected, nothing_after, nullptr};
const CommandOps kPrintOps = {set_up_extract, print_selected, nothing_after, nullptr};
const CommandOps kExtractOps = {set_up_extract, extract_selected, stop_decoding, nullptr};
const CommandOps kListOps = {set_up_list, list_selected, finish_listing, nullptr};
const CommandOps kViewOps = {set_up_view, list_selected, finish_listing, nullptr};
const CommandOps kSelfExtractorOps = {set_up_self_extractor, self_extract_selected, finish_self_extracting, nullptr};
const CommandOps kTestOps = {set_up_test, test_selected, stop_decoding, nullptr};

void reset_run_operations() {
  stop_decoding_ahead();
  reset_file_counts();
  reset_extract_caches();
}

void copy_prefix(uint32_t count) {
  g_run.archive_stream->seek(0, 0);
  copy_data(g_run.archive_stream, g_run.build_stream, count, false);
}

void show_heading(const char* heading) {
  if (g_settings.no_indicator != 0) return;
  platform::Stream& out = g_settings.command == 'L' ? platform::std_out() : platform::std_err();
  out.print(msg::heading_format, heading, g_settings.archive_name.c_str());
}

}  // namespace qz

// E (and X), P and T on one entry: identify the method, prepare the
// destination, run the data through the decoder or the block copy, check
// the CRC, and give the file its time and attributes.
#include "ops/extract.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "codec/coder_job.h"
#include "codec/engine.h"
#include "format/entry_header.h"
#include "ops/ask.h"
#include "ops/current_job.h"
#include "ops/decode_ahead.h"
#include "ops/extract_caches.h"
#include "ops/free_space.h"
#include "ops/progress.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "platform/stream.h"
#include "select/names.h"
#include "shared/messages.h"
#include "shared/run_state.h"
#include "shared/services.h"
#include "shared/settings.h"

namespace qz {
namespace {

// P: a stream of its own on a copy of the standard output handle, so that
// closing it leaves standard output open.
void open_print_stream(const EntryHeader& e) {
  platform::Stream& out = platform::std_out();
  out.flush();
  const platform::Handle copy = platform::duplicate_handle(out.handle());
  platform::Stream* stream = copy >= 0 ? platform::stream_on_handle(copy, "wb") : nullptr;
  if (stream == nullptr) fatal_error(Fatal::write_failure);
  stream->mark_standard_output();
  g_run.file_stream = stream;
  begin_file_line(e, msg::print_verb, nullptr);
  stream->print(msg::print_header, printable(e.name).c_str());
  stream->flush();
}

// The file beside `destination`, in its own directory, that the new data
// is written to first, so that an older file of the destination's name
// survives any failure until the new one is complete; null when every name
// is taken.  The form "QZNEWnnn.$$$" is a DOS name that no file already
// there has.  The file is locked for as long as it is open: a name of this
// form that nobody holds locked is a dead run's leftover and is removed to
// make room.  The lock must be ours before the name counts as ours.
platform::Stream* create_temporary_beside(const std::string& destination, std::string& name) {
  const size_t slash = destination.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
  for (int n = 0; n < 1000; ++n) {
    char base[16];
    std::snprintf(base, sizeof base, "QZNEW%03d.$$$", n);
    const std::string candidate = dir + base;
    if (platform::get_attributes(candidate.c_str()) >= 0 && !platform::remove_unlocked_leftover(candidate.c_str())) {
      continue;  // a live run's file, or nothing that is ours to remove
    }
    platform::Stream* file = platform::create_stream(candidate.c_str(), platform::kAttrArchive);
    if (file == nullptr) fatal_error(Fatal::cannot_create, destination.c_str());
    // In the clean-up's hands at once, as every file being written.
    const std::string wanted = g_run.output_path;
    g_run.file_stream = file;
    g_run.output_path = candidate;
    platform::FileIdentity held, named;
    if (platform::lock_file_now(file->handle()) && platform::handle_identity(file->handle(), held) &&
        platform::path_identity(candidate.c_str(), named) && held.device == named.device &&
        held.inode == named.inode) {
      name = candidate;
      return file;
    }
    // Another run took the name meanwhile: the file is theirs to remove.
    g_run.file_stream = nullptr;
    g_run.output_path = wanted;
    platform::close_stream(file);
  }
  return nullptr;
}

// The stored path of the entry this run made the file at `path` from, or
// null when the run made no file there.
const std::string* entry_that_made(const std::string& path) {
  const auto& created = g_extract_caches.created_from;
  platform::FileIdentity there;
  if (created.empty() || !platform::path_identity(path.c_str(), there)) return nullptr;
  const auto it = created.find({there.device, there.inode});
  return it != created.end() ? &it->second : nullptr;
}

void note_created(platform::Stream* file, const std::string& stored_path) {
  platform::FileIdentity made;
  if (platform::handle_identity(file->handle(), made)) {
    g_extract_caches.created_from[{made.device, made.inode}] = stored_path;
  }
}

// E, steps before any data moves.  False when the entry is left out (the
// reason already reported, or a question declined).  On true `destination`
// names the file the entry becomes and g_run.output_path the file being
// written: the same name, or a temporary one beside an older file.
bool prepare_extraction(EntryHeader& e, const char* base_dir, std::string& destination) {
  const Settings& s = g_settings;
  RunState& run = g_run;
  if ((e.attribute & (platform::kAttrHidden | platform::kAttrSystem)) != 0 && s.any_attributes == 0) {
    report_file(e, msg::hidden_skipped, nullptr);
    return false;
  }
  const std::string stored_path = e.path;  // as the archive holds it
  const std::string below = output_name_below_base(e, s.with_paths != 0);
  if (below.empty()) {
    report_file(e, msg::no_file_name, nullptr);
    return false;
  }
  run.output_path = std::string(base_dir) + below;
  // Two stored paths may make one output name.  The file an earlier entry
  // of this run made there is never written over: the entry is skipped, or
  // under -m2 takes a numbered name, and both stored paths are named.
  const std::string* earlier = entry_that_made(run.output_path);
  if (earlier != nullptr) {
    g_settings.exit_status = 1;
    platform::std_err().print(msg::same_output_name, printable(stored_path.c_str()).c_str(),
                              printable(earlier->c_str()).c_str());
  }
  begin_file_line(e, msg::extract_verb, run.output_path.c_str());
  if (earlier != nullptr && s.no_query != 2) {
    report_file(e, msg::name_taken, run.output_path.c_str());
    return false;
  }

  int64_t older_size = -1;  // the file of that name that is there
  switch (prepare_output_path(e, run.output_path, older_size, std::strlen(base_dir))) {
    case OutputDecision::skip:
      return false;
    case OutputDecision::rename:
      if (!find_free_name(run.output_path)) {
        report_file(e, msg::no_free_name, run.output_path.c_str());
        return false;
      }
      show_new_suffix(extension_of(run.output_path.c_str()));
      older_size = -1;  // the numbered name is free
      break;
    case OutputDecision::write:
      break;
  }

  destination = run.output_path;
  // Only a regular file of its own may be written in place.  A link, or a
  // file whose data another name shares, is replaced by a rename, so that
  // nothing behind it changes; its place gives no room back.
  const bool in_place = older_size >= 0 && platform::is_sole_regular_file(destination.c_str());
  const FreeRoom room = free_room_for(destination.c_str(), e.original_size, in_place ? older_size : -1);
  if (room.with_existing < e.original_size) {
    g_settings.exit_status = 1;
    report_file(e, msg::disk_full, destination.c_str());
    return false;
  }
  // The older file stays until the new one is complete, when the drive
  // holds both; when it fits only in the older file's place, the older file
  // is overwritten as it always was.
  platform::Stream* file = nullptr;
  if (older_size >= 0 && (room.beside_existing >= e.original_size || !in_place)) {
    std::string temporary;
    file = create_temporary_beside(destination, temporary);
    if (file == nullptr && !in_place) {
      report_file(e, msg::no_free_name, destination.c_str());
      return false;
    }
    if (file != nullptr) run.output_path = temporary;
  }
  if (file == nullptr) file = platform::create_stream(run.output_path.c_str(), platform::kAttrArchive);
  if (file == nullptr) fatal_error(Fatal::cannot_create, destination.c_str());
  run.file_stream = file;
  note_created(file, stored_path);
  return true;
}

// The new file is complete (or kept by the user's choice): it takes the
// destination's name, and its stream is closed.  A temporary file is
// renamed while it is still open, and so still locked: until then it is
// never taken for a leftover.  From here output_path names the destination
// again.
void put_in_place(const std::string& destination) {
  RunState& run = g_run;
  if (run.output_path != destination && !platform::replace_file(run.output_path.c_str(), destination.c_str())) {
    // The temporary file goes; the older file stays as it was.
    close_file_stream();
    platform::remove_file(run.output_path.c_str());
    run.output_path = destination;
    fatal_error(Fatal::cannot_create, destination.c_str());
  }
  close_file_stream();
  run.output_path = destination;
}

// The CRC did not match (or the data ran out): the run's status says so
// and the line shows it.
void report_crc_error() {
  g_settings.exit_status = 1;
  platform::std_err().print("%s", msg::crc_error_line);
}

// After a CRC error the user (or no_query) decides whether the run goes on.
void ask_to_go_on() {
  if (g_settings.no_query != 0) return;
  platform::std_err().print("%s", msg::continue_question);
  if (ask_yes_no() != 'Y') fatal_error(Fatal::abort);
}

// The entry's method number, or kUnknown once the line has said so.
uint16_t known_method(const EntryHeader& e) {
  const uint16_t method = codec::method_number(e.method);
  if (method == codec::kUnknown) report_file(e, msg::unknown_method, nullptr);
  return method;
}

// The decoding step of T, P and E: the entry's data from the archive
// through its method's decoder, or the block copy for stored data, into
// g_run.file_stream (none: only the CRC), with the progress row on the
// terminal (`row_on_terminal`) and the log line on standard output
// (`log_line`).  True when the data came out whole with the CRC its header
// holds.
bool decode_entry_data(const EntryHeader& e, uint16_t method, bool row_on_terminal, bool log_line) {
  RunState& run = g_run;
  g_job = codec::CoderJob{};
  g_job.input = run.archive_stream;
  g_job.output = run.file_stream;
  g_job.original_size = e.original_size;
  g_job.packed_size = e.packed_size;
  g_job.dictionary_bits = codec::dictionary_bits_of(method);
  g_job.method = method;
  // "-lz4-" holds its data as it is, like "-qz0-".
  const bool stored = method == codec::kStored || method == codec::kLz4;

  // T and E decode the entries after this one ahead on helper threads
  // when there are processors to spare.
  if (g_settings.command != 'P') start_decoding_ahead(e, g_settings.command == 'E');

  start_progress(row_on_terminal, log_line);
  reset_ticks();
  // A job whose data ran out stopped short of the original size: broken
  // whatever its CRC, which the archive's writer chose.
  bool short_data = false;
  if (stored) {
    g_job.crc = copy_data(run.archive_stream, run.file_stream, e.original_size, true);
  } else if (!replay_decoded_ahead(e, g_job, short_data)) {
    codec::decode_job(codec::the_engine(), g_job);
    short_data = codec::the_engine().data_exhausted;
  }
  return !((e.level != -1 && g_job.crc != e.crc) || short_data);
}

}  // namespace

void test_entry(EntryHeader& e) {
  const uint16_t method = known_method(e);
  if (method == codec::kUnknown) return;
  if (e.level == -1) {
    report_file(e, msg::no_crc, nullptr);
    return;
  }
  begin_file_line(e, msg::test_verb, nullptr);
  if (!decode_entry_data(e, method, false, g_settings.output_redirected)) {
    report_crc_error();
    ask_to_go_on();
    return;
  }
  show_result(msg::tested_word);
}

void print_entry(EntryHeader& e) {
  const Settings& s = g_settings;
  const uint16_t method = known_method(e);
  if (method == codec::kUnknown) return;
  open_print_stream(e);
  const bool whole = decode_entry_data(e, method, !s.output_redirected, false);
  if (g_run.file_stream != nullptr) {
    platform::Stream* file = g_run.file_stream;
    file->flush();
    // A printed entry gives its time to a file that standard output was
    // redirected to; a terminal keeps its own.
    if (!platform::is_console_handle(file->handle())) set_file_time(file, e.time);
    close_file_stream();
  }
  if (!whole) {
    report_crc_error();
    ask_to_go_on();
    return;
  }
  if (s.output_redirected) show_result(msg::extracted_word);
}

void extract_entry(EntryHeader& e, const char* base_dir) {
  const Settings& s = g_settings;
  RunState& run = g_run;
  const uint16_t method = known_method(e);
  if (method == codec::kUnknown) return;
  std::string destination;  // the name the file ends under
  if (!prepare_extraction(e, base_dir, destination)) return;

  const bool whole = decode_entry_data(e, method, false, s.output_redirected);
  if (run.file_stream != nullptr) {
    platform::Stream* file = run.file_stream;
    file->flush();
    set_file_time(file, e.time);
  }
  if (!whole) {
    // A temporary file stays open (and so in the fatal clean-up's hands)
    // while the questions settle what becomes of it: until then an
    // interruption removes the file being written, never an older file of
    // the name.
    if (run.output_path == destination) close_file_stream();
    report_crc_error();
    bool remove = s.no_query != 0;
    if (!remove) {
      platform::std_err().print("%s", msg::delete_question);
      remove = ask_yes_no() == 'Y';
    }
    if (remove) {
      // Only the new data goes: an older file of the name stays as it was.
      close_file_stream();
      platform::remove_file(run.output_path.c_str());
      run.output_path = destination;
    } else {
      put_in_place(destination);
    }
    ask_to_go_on();
    return;
  }
  // The attributes go to the file written, through its own handle: never
  // to whatever its name may lead to.
  if (s.any_attributes != 0) {
    platform::set_handle_attributes(run.file_stream->handle(), static_cast<uint8_t>(e.attribute));
  }
  put_in_place(destination);
  show_result(msg::extracted_word);
}

}  // namespace qz

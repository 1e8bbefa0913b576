// add_file: one file from disk becomes one entry of the new archive.
#include <cstdlib>
#include <cstring>

#include "codec/engine.h"
#include "format/entry_header.h"
#include "ops/add.h"
#include "ops/ahead_account.h"
#include "ops/archive_time.h"
#include "ops/compress_ahead.h"
#include "ops/current_job.h"
#include "ops/extract.h"
#include "ops/progress.h"
#include "platform/files.h"
#include "platform/helper_thread.h"
#include "platform/interrupt.h"
#include "platform/stream.h"
#include "select/file_list.h"
#include "select/names.h"
#include "shared/messages.h"
#include "shared/run_state.h"
#include "shared/services.h"
#include "shared/settings.h"

namespace qz {

AddingState g_adding;

namespace {

// The header's size fields hold 32 bits.
constexpr uint64_t kLargestFile = 0xFFFFFFFFu;
// Attributes kept unless option a asks for all of them: read-only, archive.
constexpr uint16_t kPlainAttributes = platform::kAttrReadOnly | platform::kAttrArchive;

}  // namespace

// 5 by default, 1 for the old method, 0 when only storing (the last test
// wins); the encoder set-up may answer 4 when memory is short.  Decided
// once per process.
int run_method() {
  if (g_adding.run_method < 0) {
    int method = codec::kStatic5;
    if (g_settings.old_method != 0) method = codec::kAdaptive1;
    if (g_settings.store_mode == 1) method = codec::kStored;
    if (method > 0) method = codec::the_engine().prepare_encoder(method);
    // A large file's match search may spread over the threads the run may
    // use, where that pays; the bytes are the same whatever their number.
    codec::SplitSettings& split = codec::the_engine().split;
    split.threads = codec::split_threads_for(platform::worker_threads());
    split.answer_budget = solo_answer_budget(split.threads);
    g_adding.run_method = method;
  }
  return g_adding.run_method;
}

namespace {

// The reason the format cannot describe this file, or null.
const char* refusal_of(const EntryHeader& entry, uint64_t size) {
  if (size > kLargestFile) return msg::too_large_to_add;
  if (!header_fits(entry.path, entry.name, entry.level, entry.attribute)) {
    return msg::name_too_long_to_add;
  }
  return nullptr;
}

void write_ratio_line(const EntryHeader& entry) {
  if (g_settings.no_indicator == 2) return;
  const uint32_t percent = ratio(entry.packed_size, entry.original_size, 2);
  platform::std_err().print(g_settings.long_names != 0 ? msg::ratio_long : msg::ratio_normal,
                            static_cast<unsigned>(percent));
}

// Shows and writes a helper's result as the engine would have: each tick
// after the bytes the encoder had emitted before it, every byte through
// the archive's buffer as the bit writer puts them, so that the system sees
// the same writes in the same order with the marks (and a full disk fails
// at the same byte).  The bytes of an attempt that did not pay are written
// too: the stored data then goes over them, as after encoding here.
void write_packed(const PackedFile& packed, platform::Stream* archive) {
  uint32_t written = 0;
  auto put_to = [&](uint32_t end) {
    if (archive->put_block(packed.bytes + written, end - written) != end - written) {
      fatal_stream_error(Fatal::write_failure, archive);
    }
    written = end;
  };
  for (uint32_t k = 0; k < packed.ticks; ++k) {
    put_to(packed.tick_points[k]);
    progress_tick(0);
  }
  put_to(packed.emitted);
  g_job.packed_size = packed.packed_size;
  g_job.crc = packed.crc;
}

}  // namespace

bool add_file(EntryHeader& entry, const char* disk_path, const char* stored_name, const PackedFile* packed,
              const char* found_path, platform::FileIdentity* read) {
  const Settings& s = g_settings;
  // The entry being replaced, should the file be refused: its header is
  // still in the header buffer and must stay there for copy_entry.
  const EntryHeader replaced = entry;

  entry.path = const_cast<char*>(stored_name);
  entry.name = base_name(entry.path);

  // The status the open takes answers attributes, time and size: neither
  // the name nor the handle is asked again.
  platform::OpenedFile opened;
  g_run.file_stream = platform::open_stream(found_path != nullptr ? found_path : disk_path, "rb", opened);
  if (g_run.file_stream == nullptr) fatal_error(Fatal::file_not_found, disk_path);
  if (read != nullptr) *read = opened.identity;
  platform::Stream* file = g_run.file_stream;
  platform::Stream* archive = g_run.build_stream;

  const int method = run_method();

  // A pending interruption is taken here, with the file held, as when the
  // handle was asked for these.
  platform::poll_break();
  entry.attribute = static_cast<uint16_t>(opened.attribute < 0 ? platform::kAttrArchive : opened.attribute);
  if (s.any_attributes == 0) entry.attribute &= kPlainAttributes;
  entry.time = dos_time_to_time(opened.dos_time);
  entry.level = s.header_level;

  const uint64_t size = opened.size;
  if (const char* refusal = refusal_of(entry, size)) {
    close_file_stream();
    report_file(entry, refusal, disk_path);
    g_settings.exit_status = 1;
    entry = replaced;
    return false;
  }

  entry.packed_size = entry.original_size = static_cast<uint32_t>(size);
  std::memcpy(entry.method, "-qz5-", sizeof entry.method);
  g_job = codec::CoderJob{};
  g_job.input = file;
  g_job.output = archive;
  g_job.original_size = entry.original_size;
  g_job.dictionary_bits = (method == codec::kAdaptive1 || method == codec::kStatic4) ? 12 : 13;
  g_job.method = static_cast<uint16_t>(method);

  begin_file_line(entry, msg::add_verb, disk_path);
  start_progress(false, s.output_redirected);
  reset_ticks();

  if (entry.original_size == 0 || (s.store_mode == 2 && is_stored_type(entry.name))) {
    g_job.method = codec::kStored;
  }

  if (g_job.method != codec::kStored) {
    build_header(entry);
    write_header(entry, archive);
    const bool packed_ahead = packed != nullptr && packed->method == method &&
                              packed->identity == opened.identity;
    if (packed_ahead) {
      write_packed(*packed, archive);
    } else {
      codec::encode_job(codec::the_engine(), g_job);
    }
    if (g_job.packed_size >= g_job.original_size) {
      // Compression did not pay: the file is stored over the attempt, in
      // the same place (the attempt never wrote more than the file's size).
      if (!file->seek(0, 0)) fatal_error(Fatal::read_error, disk_path);
      if (!archive->seek(entry.header_offset, 0)) {
        fatal_error(Fatal::write_failure, g_run.build_path.c_str());
      }
      g_job.method = codec::kStored;
      g_job.packed_size = g_job.original_size;
      reprint_file_line();
      reset_ticks();
    } else if (!packed_ahead && file->tell() != static_cast<int64_t>(size)) {
      // The encoder reads to the end of the file: a file that grew or
      // shrank while it was read no longer matches the sizes in its header.
      fatal_error(Fatal::read_error, disk_path);
    }
    entry.packed_size = g_job.packed_size;
  }

  entry.method[3] = static_cast<char>('0' + g_job.method);

  if (g_job.method == codec::kStored) {
    build_header(entry);
    write_header(entry, archive);
    // A file that shrank is a short read here (fatal); one that grew is
    // stored with the length its header gives.
    g_job.crc = copy_data(file, archive, entry.original_size, true);
  }

  note_entry_time(entry);
  entry.crc = g_job.crc;
  rewrite_header(entry, archive);

  close_file_stream();
  if (archive->error()) fatal_error(Fatal::write_failure, g_run.build_path.c_str());
  write_ratio_line(entry);
  return true;
}

bool add_list_file(EntryHeader& entry, FileNode* node, const PackedFile* packed) {
  char* disk_path = checked_strdup(node->disk_path);
  const char* stored_name = disk_path + (node->stored_name - node->disk_path);
  // The entry's names go back to what they were: the copy is released here.
  char* const entry_path = entry.path;
  char* const entry_name = entry.name;
  const bool added = add_file(entry, disk_path, stored_name, packed, node->walk_path, &node->read_identity);
  entry.path = entry_path;
  entry.name = entry_name;
  if (added) node->stored = 1;
  std::free(disk_path);
  return added;
}

}  // namespace qz

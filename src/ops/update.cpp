// The per-entry rules of U, M and F, the copy of an unchanged entry, and
// the deletion of moved files.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/crc16.h"
#include "format/entry_header.h"
#include "ops/add.h"
#include "ops/archive_time.h"
#include "ops/compress_ahead.h"
#include "ops/extract.h"
#include "ops/progress.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "select/file_list.h"
#include "select/names.h"
#include "shared/messages.h"
#include "shared/run_state.h"
#include "shared/services.h"
#include "shared/settings.h"

namespace qz {
namespace {

constexpr size_t kCrcBlock = 65536;

// The DOS stamp of the file at the disk path, or false when there is none.
// A stored name is a name, never a pattern: should it hold '*' or '?', only
// a file of exactly that name counts.
bool find_file_stamp(const char* disk_path, uint32_t& dos_time) {
  std::string system_path = disk_path;
  convert_separators(system_path.data(), g_settings.system_delimiter);
  const uint8_t mask = g_settings.any_attributes != 0
                           ? (platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem)
                           : platform::kAttrReadOnly;
  const char* wanted = base_name(disk_path);
  platform::DirSearch search;
  for (bool more = search.first(system_path.c_str(), mask); more; more = search.next()) {
    const platform::FindData& found = search.found();
    if (!equal_ignoring_case(found.name.c_str(), wanted)) continue;
    dos_time = static_cast<uint32_t>(found.dos_date) << 16 | found.dos_time;
    return true;
  }
  return false;
}

// True when the file of a node whose entry stayed is the entry's data: the
// same size, time stamp and CRC.
bool holds_kept_copy(const FileNode& node) {
  if (!node.kept_crc_known) return false;
  platform::OpenedFile opened;
  platform::Stream* file = platform::open_stream(node.walk_path, "rb", opened);
  if (file == nullptr) return false;
  bool same = opened.size == node.kept_size && dos_time_to_time(opened.dos_time) == node.kept_time;
  if (same) {
    codec::Crc16 crc;
    std::vector<uint8_t> block(kCrcBlock);
    uint64_t total = 0;
    for (size_t n; (n = file->read(block.data(), block.size())) > 0;) {
      crc.update(block.data(), n);
      total += n;
    }
    same = !file->error() && total == node.kept_size && crc.value() == node.kept_crc;
  }
  platform::close_stream(file);
  return same;
}

}  // namespace

void copy_entry(EntryHeader& e) {
  note_entry_time(e);
  write_header(e, g_run.build_stream);
  copy_kept_data(g_run.archive_stream, g_run.build_stream, e.packed_size);
}

int update_entry(EntryHeader& e) {
  FileNode* node = find_in_file_list(e.path);
  if (node != nullptr && (g_settings.skip_time_check != 0 || e.time < node->time)) {
    if (add_list_file(e, node)) return 1;
    copy_entry(e);  // the file was refused: the entry stays as it was
    return 0;
  }
  if (node != nullptr) {
    node->kept = 1;
    node->kept_size = e.original_size;
    node->kept_time = e.time;
    node->kept_crc = e.crc;
    node->kept_crc_known = e.level != -1;
    count_file();
  }
  copy_entry(e);
  return 0;
}

int add_remaining_files(EntryHeader& entry) {
  int added = 0;
  bool helpers_considered = false;
  for (FileNode* node = file_list(); node != nullptr; node = node->next) {
    if (node->matched != 0) continue;
    // Helpers start with the first file to add.  Its add_file would settle
    // the method just after opening it; nothing in that choice depends on
    // the file, so it is settled here, a little earlier.
    if (!helpers_considered) {
      start_compressing_ahead(node, run_method());
      helpers_considered = true;
    }
    const PackedFile* packed = packed_ahead(node);
    if (add_list_file(entry, node, packed)) ++added;
    release_packed(node);
  }
  stop_compressing_ahead();
  return added;
}

int freshen_entry(EntryHeader& e, const char* base_dir) {
  if (base_dir == nullptr) {
    copy_entry(e);
    return 0;
  }
  // base_dir, cut to its drive (or to nothing) for a rooted path, then the
  // entry's path, which stays the stored name.
  const size_t base_length = std::strlen(base_dir);
  const size_t path_length = std::strlen(e.path);
  char* disk_path = static_cast<char*>(checked_alloc(base_length + path_length + 1));
  std::memcpy(disk_path, base_dir, base_length + 1);
  if (e.path[0] == '/') disk_path[base_length >= 2 && disk_path[1] == ':' ? 2 : 0] = '\0';
  char* stored_name = disk_path + std::strlen(disk_path);
  std::memcpy(stored_name, e.path, path_length + 1);

  bool replaced = false;
  uint32_t dos_time = 0;
  if (find_file_stamp(disk_path, dos_time) &&
      (g_settings.skip_time_check != 0 || e.time < dos_time_to_time(dos_time))) {
    char* const entry_path = e.path;
    char* const entry_name = e.name;
    replaced = add_file(e, disk_path, stored_name);
    e.path = entry_path;
    e.name = entry_name;
  }
  if (!replaced) copy_entry(e);
  std::free(disk_path);
  return replaced ? 1 : 0;
}

void remove_moved_files() {
  for (const FileNode* node = file_list(); node != nullptr; node = node->next) {
    // A file the format refused is in no archive: it stays.
    if (node->stored == 0 && node->kept == 0) continue;
    platform::FileIdentity now;
    if (!platform::path_identity(node->walk_path, now)) continue;  // gone already: nothing to lose
    const char* kept_because = nullptr;
    if (node->stored != 0) {
      if (!(now == node->read_identity)) kept_because = msg::not_moved_changed;
    } else if (!holds_kept_copy(*node)) {
      kept_because = msg::not_moved_differs;
    }
    if (kept_because != nullptr) {
      g_settings.exit_status = 1;
      platform::std_err().print(msg::not_moved_format, printable(node->disk_path).c_str(), kept_because);
      continue;
    }
    platform::remove_file(node->walk_path);  // a failed deletion is ignored
  }
}

}  // namespace qz

// The file list collected from disk, with its name index.
#include "select/file_list.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/stream.h"
#include "select/file_args.h"
#include "select/names.h"
#include "shared/messages.h"
#include "shared/run_state.h"
#include "shared/services.h"
#include "shared/settings.h"

namespace qz {

FileList g_file_list;

namespace {

constexpr const char* kTemporaryNames[] = {kHoldName, kBuildName};

void release_node(FileNode* node) {
  node->~FileNode();
  std::free(node);
}

void empty_file_list() {
  for (FileNode* node = g_file_list.head; node != nullptr;) {
    FileNode* next = node->next;
    release_node(node);
    node = next;
  }
  g_file_list.head = nullptr;
  g_file_list.tail = nullptr;
  g_file_list.by_stored_name.clear();
  g_file_list.after_last_found = nullptr;
  g_file_list.files_found = 0;
}

// Builds the argument's search path; returns where its stored part begins:
// after a drive, after the base directory, or (for a rooted argument without
// a drive in its base directory) at its start, keeping the leading '/'.
size_t build_search_path(const FileArg& arg, std::string& search) {
  const char* text = arg.text;
  const char* base = arg.base_dir != nullptr ? arg.base_dir : "";
  if (text[0] != '\0' && text[1] == ':') {
    search = text;
    return 2;
  }
  if (text[0] != '/') {
    search = base;
    const size_t stored_start = search.size();
    search += text;
    return stored_start;
  }
  if (base[0] != '\0' && base[1] == ':') {
    search.assign(base, 2);
    search += text;
    return 2;
  }
  search = text;
  return 0;
}

// The directory search does not know '+': it and the rest of the pattern
// become "*.*".  Only the argument's own part is a pattern; a '+' in the
// base directory is part of a directory's name.
void replace_plus(std::string& search, size_t stored_start) {
  for (size_t i = stored_start; i < search.size(); ++i) {
    const auto c = static_cast<uint8_t>(search[i]);
    if (starts_double_byte(search.c_str() + i)) {
      ++i;
    } else if (c == '+') {
      search.resize(i);
      search += "*.*";
      return;
    }
  }
}

}  // namespace

void add_to_file_list(const std::string& directory, size_t stored_start, const char* name,
                      int32_t time, uint64_t size) {
  for (const char* temporary : kTemporaryNames) {
    if (std::strcmp(name, temporary) == 0) return;  // the driver's own files
  }

  const size_t name_length = std::strlen(name);
  const size_t path_length = directory.size() + name_length;
  void* block = checked_alloc(sizeof(FileNode) + 2 * (path_length + 1) + name_length + 1);
  auto* node = new (block) FileNode;
  node->disk_path = reinterpret_cast<char*>(node + 1);
  std::memcpy(node->disk_path, directory.data(), directory.size());
  std::memcpy(node->disk_path + directory.size(), name, name_length + 1);
  char* found_name = node->disk_path + path_length + 1;
  std::memcpy(found_name, name, name_length + 1);
  node->found_name = found_name;
  node->time = time;
  node->size = size;
  node->file_name = node->disk_path + directory.size();
  node->stored_name = g_settings.with_paths != 0 ? node->disk_path + stored_start : node->file_name;
  char* walk_path = found_name + name_length + 1;
  std::memcpy(walk_path, node->disk_path, path_length + 1);
  // Names collected from disk are stored in upper case, or in lower case
  // with case_mode 2.
  change_name_case(node->disk_path, g_settings.case_mode == 2);
  node->walk_path = walk_path;

  auto [slot, inserted] = g_file_list.by_stored_name.try_emplace(node->stored_name, node);
  if (!inserted) {
    const FileNode* earlier = slot->second;
    // The same file reached twice (through two arguments, say) is taken
    // once.  Two names on disk that differ only in letter case are two
    // files, although the case change gives them one disk path.
    const bool same_file = std::strcmp(earlier->disk_path, node->disk_path) == 0 &&
                           std::strcmp(earlier->found_name, node->found_name) == 0;
    if (same_file) {
      release_node(node);
      return;
    }
    const std::string stored_name(node->stored_name);
    release_node(node);
    fatal_error(Fatal::duplicate_name, stored_name.c_str());
  }

  if (g_file_list.tail != nullptr) {
    g_file_list.tail->next = node;
  } else {
    g_file_list.head = node;
  }
  g_file_list.tail = node;
  ++g_file_list.files_found;
}

void collect_files() {
  empty_file_list();
  std::string search;
  for (FileArg* arg = g_file_args.head; arg != nullptr; arg = arg->next) {
    const size_t stored_start = build_search_path(*arg, search);
    replace_plus(search, stored_start);

    uint32_t count = 0;
    if (g_settings.recurse == 0) {
      count = walk_directory(search, stored_start, nullptr);
    } else if (g_settings.recurse == 1) {
      // The base name becomes the filter applied in every directory below;
      // held in full, whatever its length.
      char* base = base_name(search.data() + stored_start);
      const size_t base_start = static_cast<size_t>(base - search.data());
      const std::string name_pattern = search.substr(base_start);
      search.resize(base_start);
      search += "*.*";
      count = walk_directory(search, stored_start, name_pattern.c_str());
    } else {
      // A base name beginning with '.' ("." or "..") names a directory.
      if (*base_name(search.c_str() + stored_start) == '.') search += "/*.*";
      count = walk_directory(search, stored_start, nullptr);
    }
    // Saturates: a wrapped count would read as "found nothing".
    arg->match_count = static_cast<uint16_t>(count > UINT16_MAX ? UINT16_MAX : count);
  }
}

FileNode* file_list() { return g_file_list.head; }

FileNode* find_in_file_list(const char* path) {
  FileList& list = g_file_list;
  FileNode* node = list.after_last_found;
  // Stored names are unique, so an equal name is the one node of that name.
  if (node == nullptr || std::strcmp(node->stored_name, path) != 0) {
    const auto found = list.by_stored_name.find(std::string_view(path));
    if (found == list.by_stored_name.end()) return nullptr;
    node = found->second;
  }
  node->matched = 1;
  list.after_last_found = node->next;
  return node;
}

uint16_t report_unmatched() {
  uint32_t total = 0;
  for (const FileArg* arg = g_file_args.head; arg != nullptr; arg = arg->next) {
    total += arg->match_count;
  }
  if (total == 0) fatal_error(Fatal::file_not_found);

  platform::Stream& err = platform::std_err();
  bool first = true;
  for (const FileArg* arg = g_file_args.head; arg != nullptr; arg = arg->next) {
    if (arg->match_count != 0) continue;
    if (first) err.print("\n");
    first = false;
    err.print(msg::not_found_line, arg->text);
    g_settings.exit_status = 1;
  }
  return g_settings.exit_status;
}

uint16_t files_found() { return g_file_list.files_found; }
void reset_files_found() { g_file_list.files_found = 0; }

}  // namespace qz

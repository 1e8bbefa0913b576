// Where an extracted file goes: the stored path made safe below the base
// directory, the directories it needs, and what to do about a file that is
// already there.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "format/entry_header.h"
#include "ops/ask.h"
#include "ops/extract.h"
#include "ops/extract_caches.h"
#include "ops/progress.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "select/dos_names.h"
#include "select/names.h"
#include "shared/messages.h"
#include "shared/services.h"
#include "shared/settings.h"

namespace qz {
namespace {

// Read-only, hidden, system and directory: every name that is in the way.
constexpr uint8_t kAnyName = platform::kAttrReadOnly | platform::kAttrHidden |
                             platform::kAttrSystem | platform::kAttrDirectory;
constexpr int kNumberedNames = 1000;

bool has_drive_prefix(const char* p) { return p[0] != '\0' && p[1] == ':'; }

bool is_dot_component(const char* begin, size_t length) {
  return (length == 1 && begin[0] == '.') || (length == 2 && begin[0] == '.' && begin[1] == '.');
}

bool look_up(const char* path, platform::FindData& found) {
  platform::DirSearch search;
  if (!search.first(path, kAnyName)) return false;
  found = search.found();
  return true;
}

uint32_t dos_stamp_of(const platform::FindData& found) {
  return static_cast<uint32_t>(found.dos_date) << 16 | found.dos_time;
}

// The directory prefixes this run has found or made (ops/extract_caches.h),
// forgotten whenever the platform may have removed a directory.
std::unordered_set<std::string>& known_directories() {
  ExtractCaches& caches = g_extract_caches;
  const uint64_t now = platform::directory_removals();
  if (now != caches.directory_removals) caches.known_directories.clear();
  caches.directory_removals = now;
  return caches.known_directories;
}

// Makes each missing directory of the path, asking once for the whole path
// unless no_query answers for the user.  False when the user declined.
// Directories that end within the first `base_length` bytes are the user's
// own and are taken through a link; the search that checks the others
// never returns a link to a directory.
bool make_missing_directories(std::string& path, size_t base_length) {
  size_t start = 0;
  if (has_drive_prefix(path.c_str())) start = 2;
  if (start < path.size() && path[start] == '/') ++start;
  bool answer_yes = g_settings.no_query != 0;
  size_t component = start;
  for (size_t slash = path.find('/', start); slash != std::string::npos;
       component = slash + 1, slash = path.find('/', component)) {
    // "." and ".." name directories that exist; an empty component names
    // nothing.  Neither is looked up nor made.
    if (slash == component || path[component] == '.') continue;
    const std::string prefix = path.substr(0, slash);
    std::unordered_set<std::string>& known = known_directories();
    if (known.count(prefix) != 0) continue;
    platform::FindData found;
    int attribute = -1;
    if (slash < base_length) {
      attribute = platform::get_attributes(prefix.c_str());
    } else if (look_up(prefix.c_str(), found)) {
      attribute = found.attribute;
    }
    if (attribute >= 0) {
      if ((attribute & platform::kAttrDirectory) == 0) fatal_error(Fatal::cannot_make_directory, prefix.c_str());
      known.insert(prefix);
      continue;
    }
    if (!answer_yes) {
      platform::std_err().print(msg::directory_question_format, printable(path.c_str()).c_str(),
                                msg::directory_question);
      answer_yes = ask_yes_no() == 'Y';
      if (!answer_yes) return false;
    }
    if (!platform::make_directory(prefix.c_str())) fatal_error(Fatal::cannot_make_directory, prefix.c_str());
    known_directories().insert(prefix);
  }
  return true;
}

}  // namespace

// Each rule is applied to the whole name part until none changes it:
//   drive prefix    "D:x"   -> "x"      (a stored drive means nothing here)
//   leading '/'     "/x"    -> "x"      (no absolute destinations)
//   dot components  "a/../b" -> "a/b", "./x" -> "x"   (never climb out)
//   empty components "a//b" -> "a/b"
//   wildcards       "a?b"   -> "a_b"    (the name lookups would take them as patterns)
// Every '/' byte splits components here, even the second byte of a
// double-byte character, because the operating system splits there.
std::string destination_below_base(const char* name_part) {
  const char* p = name_part;
  std::string result;
  bool names_file = false;  // the last component names a file
  for (;;) {
    const char* end = std::strchr(p, '/');
    const size_t length = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    std::string part(p, length);
    // A drive prefix counts at the front, also where it surfaces behind
    // dropped components ("/D:x", "../D:x").
    if (result.empty()) {
      size_t skip = 0;
      while (skip + 1 < part.size() && part[skip + 1] == ':') skip += 2;
      part.erase(0, skip);
    }
    names_file = !part.empty() && !is_dot_component(part.data(), part.size());
    if (names_file) {
      for (char& c : part) {
        if (c == '?' || c == '*') c = '_';
      }
      if (!result.empty()) result += '/';
      result += part;
    }
    if (end == nullptr) break;
    p = end + 1;
  }
  // "a/..", "a/." or "a/" names a directory, not a file.
  return names_file ? result : std::string();
}

std::string output_name_below_base(EntryHeader& entry, bool with_paths) {
  // 1. DOS form, in the entry's own path: the lines that follow show it.
  make_dos_path(entry.path);
  entry.name = base_name(entry.path);
  // 2. The part that counts.
  const char* part = with_paths ? entry.path : entry.name;
  // 3. Below the base.
  return destination_below_base(part);
}

OutputDecision prepare_output_path(const EntryHeader& entry, std::string& path) {
  int64_t existing_size = -1;
  return prepare_output_path(entry, path, existing_size);
}

OutputDecision prepare_output_path(const EntryHeader& entry, std::string& path, int64_t& existing_size,
                                   size_t base_length) {
  const Settings& s = g_settings;
  existing_size = -1;
  if (!make_missing_directories(path, base_length)) return OutputDecision::skip;

  platform::FindData found;
  if (!look_up(path.c_str(), found)) return OutputDecision::write;
  existing_size = static_cast<int64_t>(found.size);

  const bool newer_exists = s.skip_time_check == 0 && dos_time_to_time(dos_stamp_of(found)) >= entry.time;
  if (s.no_query == 2) return OutputDecision::rename;
  if (newer_exists) {
    if (s.quiet_skip == 0) report_file(entry, msg::same_or_newer, path.c_str());
    return OutputDecision::skip;
  }
  if (s.no_query == 0) {
    platform::std_err().print(msg::overwrite_question_format, printable(path.c_str()).c_str(),
                              msg::overwrite_question);
    if (ask_yes_no() != 'Y') return OutputDecision::skip;
  }

  const uint8_t a = found.attribute;
  if ((a & platform::kAttrReadOnly) != 0 && a != entry.attribute && s.any_attributes == 0) {
    report_file(entry, msg::read_only_file, path.c_str());
    return OutputDecision::skip;
  }
  if ((a & platform::kAttrDirectory) != 0) {
    report_file(entry, msg::directory_exists, path.c_str());
    return OutputDecision::skip;
  }
  // Only a file of its own is cleared (and may be written in place); a link
  // or a file that shares its data with another name is replaced by a
  // rename, so that nothing behind it changes.
  if ((a & (platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem)) != 0) {
    platform::set_sole_file_attributes(path.c_str(), platform::kAttrArchive);
  }
  return OutputDecision::write;
}

bool find_free_name(std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  const size_t suffix_at = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
  for (int n = 0; n < kNumberedNames; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, msg::numbered_suffix, n);
    path.resize(suffix_at);
    path += suffix;
    platform::FindData found;
    if (!look_up(path.c_str(), found)) return true;
  }
  return false;
}

}  // namespace qz

// The directory walk that collects the files to add.
#include <string>

#include "platform/dos_stamp.h"
#include "platform/files.h"
#include "select/file_args.h"
#include "select/file_list.h"
#include "select/names.h"
#include "shared/services.h"
#include "shared/settings.h"

namespace qz {
namespace {

// Read-only, hidden, system and directory: hidden and system names are
// passed over below unless any attributes are allowed.
constexpr uint8_t kSearchMask = platform::kAttrReadOnly | platform::kAttrHidden |
                                platform::kAttrSystem | platform::kAttrDirectory;
// The longest search path into a subdirectory.
constexpr size_t kMaxSubdirectoryPath = 65;

}  // namespace

uint32_t walk_directory(std::string& search_path, size_t stored_start, const char* name_pattern) {
  // The operating system gets its own delimiters in a copy; the search path
  // itself keeps '/'.
  std::string system_path = search_path;
  convert_separators(system_path.data(), g_settings.system_delimiter);
  platform::DirSearch search;  // this level's own state: the walks below nest
  bool more = search.first(system_path.c_str(), kSearchMask);

  // From here on the search path names the directory the found names are in.
  char* directory_end = cut_to_directory(search_path.data() + stored_start);
  search_path.resize(static_cast<size_t>(directory_end - search_path.data()));
  const size_t directory_length = search_path.size();

  uint32_t count = 0;
  for (; more; more = search.next()) {
    const platform::FindData& found = search.found();
    if ((found.attribute & (platform::kAttrHidden | platform::kAttrSystem)) != 0 &&
        g_settings.any_attributes == 0) {
      continue;
    }
    if ((found.attribute & platform::kAttrDirectory) != 0) {
      // "." and "..", and every name beginning with '.', are never entered.
      if (g_settings.recurse == 0 || found.name.empty() || found.name[0] == '.') continue;
      search_path += found.name;
      search_path += "/*.*";
      if (search_path.size() > kMaxSubdirectoryPath) {
        fatal_error(Fatal::path_too_long, search_path.c_str());
      }
      count += walk_directory(search_path, stored_start, name_pattern);
      search_path.resize(directory_length);
      continue;
    }
    if (g_settings.recurse == 1 && name_pattern != nullptr) {
      const char* end = match_pattern(name_pattern, found.name.c_str());
      if (end == nullptr || *end != '\0') continue;
    }
    ++count;
    const uint32_t dos_time = static_cast<uint32_t>(found.dos_date) << 16 | found.dos_time;
    add_to_file_list(search_path, stored_start, found.name.c_str(), platform::dos_time_to_time(dos_time),
                     found.size);
  }
  return count;
}

}  // namespace qz

// Whether a file argument picks an entry.
#include <cstring>

#include "select/file_args.h"
#include "select/names.h"
#include "shared/settings.h"

namespace qz {
namespace {

bool covers_whole(const char* result) { return result != nullptr && *result == '\0'; }

bool selects(const FileArg& arg, const char* path, const char* base) {
  switch (g_settings.recurse) {
    case 0:
      // A bare name picks entries by their base name, in any directory,
      // unless full paths are to be told apart.
      if (arg.name_part == arg.text && g_settings.match_path == 0) {
        return covers_whole(match_pattern(arg.text, base));
      }
      return covers_whole(match_pattern(arg.text, path));
    case 1: {
      // The directory part picks a subtree; the base name applies below it.
      const int dir_length = static_cast<int>(arg.name_part - arg.text);
      if (match_pattern(arg.text, dir_length, path) == nullptr) return false;
      return covers_whole(match_pattern(arg.name_part, base));
    }
    default: {
      // A pattern that matches a leading directory takes everything below it.
      const char* end = match_pattern(arg.text, path);
      return end != nullptr && (*end == '\0' || *end == '/');
    }
  }
}

}  // namespace

const char* select_entry(const char* path) {
  const char* base = base_name(path);
  for (FileArg* arg = g_file_args.head; arg != nullptr; arg = arg->next) {
    if (selects(*arg, path, base)) {
      // Saturates: a wrapped count would read as "found nothing".
      if (arg->match_count != UINT16_MAX) ++arg->match_count;
      return arg->base_dir != nullptr ? arg->base_dir : "";
    }
  }
  return nullptr;
}

}  // namespace qz

// Which files are stored rather than compressed (option z).
#include <cstring>

#include "ops/add.h"
#include "select/file_args.h"
#include "select/names.h"
#include "shared/settings.h"

namespace qz {
namespace {

// Extensions of data that is compressed already, so that compressing it
// again costs time for nothing: this system's own archives, images and
// sound and video.  At most three characters each.
constexpr const char kBuiltInStorePatterns[6][4] = {"ECS", "JPG", "PNG", "GIF", "MP3", "MP4"};

bool consumes_whole(const char* pattern, const char* extension) {
  const char* end = match_pattern(pattern, extension);
  return end != nullptr && *end == '\0';
}

}  // namespace

bool is_stored_type(const char* name) {
  const char* dot = extension_of(name);
  const char* extension = *dot == '.' ? dot + 1 : dot;
  for (const char* pattern : kBuiltInStorePatterns) {
    if (consumes_whole(pattern, extension)) return true;
  }
  for (const std::string& pattern : g_settings.store_list) {
    if (consumes_whole(pattern.c_str(), extension)) return true;
  }
  return false;
}

}  // namespace qz

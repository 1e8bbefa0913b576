#include "ops/free_space.h"

#include "platform/files.h"

namespace qz {
namespace {

constexpr uint8_t kAnyFile = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;
constexpr uint64_t kMost = 0xFFFFFFFFu;

}  // namespace

// The sum is kept in 64 bits and saturated: on a drive with 4 GiB or more
// free, a 32-bit sum would wrap to a small number and refuse a file that
// fits easily.
uint32_t free_space_for(const char* path) {
  uint64_t existing = 0;
  platform::DirSearch search;
  if (search.first(path, kAnyFile)) existing = search.found().size;

  platform::FreeSpace space;
  if (!platform::free_space(path, space)) return static_cast<uint32_t>(kMost);
  const uint64_t cluster = space.cluster_size != 0 ? space.cluster_size : 1;
  const uint64_t room = space.free_bytes + (existing + cluster - 1) / cluster * cluster;
  return static_cast<uint32_t>(room < kMost ? room : kMost);
}

}  // namespace qz

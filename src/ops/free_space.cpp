// The free space on the drive of a path, for the copy across.
#include "ops/free_space.h"

#include <string>
#include <unordered_map>

#include "ops/extract_caches.h"
#include "platform/files.h"
#include "select/names.h"

namespace qz {
namespace {

constexpr uint8_t kAnyFile = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;
constexpr uint64_t kMost = 0xFFFFFFFFu;
// An estimate this far above the size answers without asking the drive:
// other programs may fill the drive meanwhile, so near the size the drive
// is always asked again.
constexpr uint64_t kSafetyMargin = uint64_t{64} << 20;

uint32_t saturated(uint64_t n) { return static_cast<uint32_t>(n < kMost ? n : kMost); }

uint64_t whole_clusters(uint64_t bytes, uint64_t cluster) { return (bytes + cluster - 1) / cluster * cluster; }

uint64_t existing_size(const char* path) {
  platform::DirSearch search;
  return search.first(path, kAnyFile) ? search.found().size : 0;
}

}  // namespace

// The sum is kept in 64 bits and saturated: on a drive with 4 GiB or more
// free, a 32-bit sum would wrap to a small number and refuse a file that
// fits easily.
uint32_t free_space_for(const char* path) {
  const uint64_t existing = existing_size(path);
  platform::FreeSpace space;
  if (!platform::free_space(path, space)) return static_cast<uint32_t>(kMost);
  const uint64_t cluster = space.cluster_size != 0 ? space.cluster_size : 1;
  return saturated(space.free_bytes + whole_clusters(existing, cluster));
}

FreeRoom free_room_for(const char* path, uint32_t size, int64_t existing_size) {
  auto& cache = g_extract_caches.room_by_dir;
  const std::string dir = directory_part(path);
  auto it = cache.find(dir);
  if (it == cache.end() || it->second.free_bytes < size + kSafetyMargin) {
    platform::FreeSpace space;
    if (!platform::free_space(path, space)) {
      cache.erase(dir);
      return FreeRoom{static_cast<uint32_t>(kMost), static_cast<uint32_t>(kMost)};
    }
    RoomEstimate fresh;
    fresh.free_bytes = space.free_bytes;
    fresh.cluster = space.cluster_size != 0 ? space.cluster_size : 1;
    it = cache.insert_or_assign(dir, fresh).first;
  }
  RoomEstimate& e = it->second;
  const uint64_t existing = existing_size > 0 ? whole_clusters(static_cast<uint64_t>(existing_size), e.cluster) : 0;
  FreeRoom room;
  room.with_existing = saturated(e.free_bytes + existing);
  room.beside_existing = saturated(e.free_bytes);
  // The file about to be written takes its clusters (counted whole; an
  // older file it replaces gives some back, which the next fresh look sees).
  const uint64_t taken = whole_clusters(size, e.cluster);
  if (room.with_existing >= size) e.free_bytes = e.free_bytes > taken ? e.free_bytes - taken : 0;
  return room;
}

}  // namespace qz

// What one archive run of E remembers between entries so that the many
// files of one directory do not repeat the same system calls (the free
// space estimated per destination directory and the directory prefixes found
// or made), and the files it created.  The driver starts every run with none.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace qz {

// What the drive of one directory had free when last asked, less what the
// files extracted there since were let take.
struct RoomEstimate {
  uint64_t free_bytes = 0;
  uint64_t cluster = 1;
};

struct ExtractCaches {
  std::unordered_map<std::string, RoomEstimate> room_by_dir;
  std::unordered_set<std::string> known_directories;
  // The platform's count of directory removals when known_directories was
  // last checked; any change forgets them.
  uint64_t directory_removals = 0;
  // Every file this run created, by device and inode, with the stored path
  // of the entry it came from: a later entry whose output name leads to one
  // of them is never written over it.
  std::map<std::pair<uint64_t, uint64_t>, std::string> created_from;
};

extern ExtractCaches g_extract_caches;

void reset_extract_caches();

}  // namespace qz

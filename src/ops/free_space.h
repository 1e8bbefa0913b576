// Room for a file on its drive.
#pragma once

#include <cstdint>

namespace qz {

// Bytes free on the drive of `path`, plus the whole clusters an existing
// file of that name occupies (it is about to be replaced).  Saturates at
// 0xFFFFFFFF; a drive whose free space cannot be learnt also counts as
// 0xFFFFFFFF, so the write itself reports any real shortage.
uint32_t free_space_for(const char* path);

// Room for a file of `size` bytes about to be extracted to `path`:
// with_existing as free_space_for gives it, beside_existing without the
// existing file's clusters (what is left while both are on the drive).
// Many files go to the same directories, so the drive's free space is
// learnt once per directory and then lowered by what the files that fitted
// take; it is learnt again whenever the estimate comes near the size.
// `existing_size` is the size of the file of that name that is there, as the
// caller found it (-1: none).
struct FreeRoom {
  uint32_t with_existing = 0;
  uint32_t beside_existing = 0;
};
FreeRoom free_room_for(const char* path, uint32_t size, int64_t existing_size);

}  // namespace qz

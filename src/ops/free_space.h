// Room for a file on its drive.
#pragma once

#include <cstdint>

namespace qz {

// Bytes free on the drive of `path`, plus the whole clusters an existing
// file of that name occupies (it is about to be replaced).  Saturates at
// 0xFFFFFFFF; a drive whose free space cannot be learnt also counts as
// 0xFFFFFFFF, so the write itself reports any real shortage.
uint32_t free_space_for(const char* path);

}  // namespace qz

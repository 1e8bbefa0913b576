// The DOS attribute byte of a file from its status.  Private to the
// platform layer (search and get_attributes agree through it).
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace qz::platform {

// Read-only when the owner may not write; hidden for a name beginning with
// '.' (other than "." and ".."); directory; archive for every regular file;
// never system.
uint8_t attribute_of(const struct stat& st, const char* base_name);
// The same for a file whose path (not just its last name) is at hand.
uint8_t attribute_of_path(const struct stat& st, const char* path);

}  // namespace qz::platform

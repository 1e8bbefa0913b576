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
// The permission bits of a file of mode `mode` once it takes `attribute`:
// read-only takes every write permission away, anything else gives the
// owner's back.
mode_t mode_with_attribute(mode_t mode, uint8_t attribute);

}  // namespace qz::platform

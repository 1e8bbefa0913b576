// The separators of a path: '/' inside the program, the system delimiter
// where a path meets the system or a level-0 header, 0xFF in the directory
// extended header.  Both names and headers turn one into another, so the
// rule lives here, below both.
#pragma once

#include <cstdint>

namespace qz::platform {

// '\\', '/' and 0xFF outside double-byte characters.
inline bool is_separator(uint8_t c) { return c == '\\' || c == '/' || c == 0xFF; }

// Every separator becomes c; returns the position after the last one, or the
// start of the name.
char* convert_separators(char* name, char c);

}  // namespace qz::platform

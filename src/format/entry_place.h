// Where an entry's data lies, told by the bytes of its header alone: what a
// helper thread needs to find the entries ahead of the main thread without
// the header reader, whose record and buffer are the main thread's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz {

struct EntryPlace {
  char method[6] = {};
  uint32_t packed_size = 0;  // the data alone, extended headers not counted
  uint32_t original_size = 0;
  uint64_t data_offset = 0;
  uint32_t next_header = 0;
};

// Reads the place of the entry whose header starts at `header_offset` from
// `bytes`, the `available` bytes of the archive from there (a whole header
// buffer's worth, fewer at the end of the file).  False at the end of the
// entries and for any header the bytes do not describe in full.  Checksums
// and CRCs are not verified: whoever uses the place compares it with the
// header the reader took.
bool locate_entry(const uint8_t* bytes, size_t available, uint32_t header_offset, EntryPlace& place);

}  // namespace qz

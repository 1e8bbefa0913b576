// Finding an entry's data from the bytes of its header.
#include "format/entry_place.h"

#include <cstring>

#include "format/entry_header.h"
#include "format/header_layout.h"
#include "format/little_endian.h"

namespace qz {

bool locate_entry(const uint8_t* bytes, size_t available, uint32_t header_offset, EntryPlace& place) {
  if (available < kCommonPart || bytes[kAtSize] == 0) return false;
  std::memcpy(place.method, bytes + kAtMethod, kMethodLength);
  place.method[kMethodLength] = '\0';
  const uint32_t stored_packed = read_le32(bytes + kAtPackedSize);
  place.packed_size = stored_packed;
  place.original_size = read_le32(bytes + kAtOriginalSize);
  uint64_t data_at = 0;     // from the header's start
  uint64_t next_from = 0;   // where the stored packed size is counted from
  switch (bytes[kAtLevel]) {
    case 0:
    case 1: {
      const unsigned s = bytes[kAtSize];
      if (s < kSmallestBaseSize || s + 2u > available) return false;
      next_from = s + 2u;
      data_at = next_from;
      if (bytes[kAtLevel] == 1) {
        // The extended headers follow the base header; each ends with the
        // size of the next.
        unsigned at = s;
        for (unsigned size = read_le16(bytes + at); size != 0; size = read_le16(bytes + at)) {
          if (size < kSmallestExtended || at + 2 + size > kHeaderBufferSize || at + 2 + size > available) {
            return false;
          }
          at += size;
        }
        const uint32_t extended = at + 2 - (s + 2u);
        if (stored_packed < extended) return false;
        place.packed_size = stored_packed - extended;
        data_at = at + 2u;
      }
      break;
    }
    case 2: {
      const unsigned total = read_le16(bytes);
      if (total < kLevel2BaseSize || total > kHeaderBufferSize || total > available) return false;
      next_from = total;
      data_at = total;
      break;
    }
    default:
      return false;
  }
  const uint64_t next = header_offset + next_from + stored_packed;
  if (next > UINT32_MAX) return false;
  place.data_offset = header_offset + data_at;
  place.next_header = static_cast<uint32_t>(next);
  return true;
}

}  // namespace qz

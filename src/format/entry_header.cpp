// The entry header: the record of the current entry and the one buffer that
// holds the raw header last read or built.
//
// Byte layouts (all multi-byte fields little-endian, offsets from byte 0).
//
// First 21 bytes, every level:
//   off size  level 0                 level 1                 level 2
//    0   1    S = bytes after 0..1    S                       T low byte
//    1   1    sum of bytes 2..S+1     sum of bytes 2..S+1     T high byte
//    2   5    method identifier       method identifier       method identifier
//    7   4    packed size             packed + ext. headers   packed size
//   11   4    original size           original size           original size
//   15   4    DOS stamp (time, date)  DOS stamp (time, date)  seconds since 1970
//   19   1    attribute               0x20 (read: attribute)  0x20 (read: attribute)
//   20   1    0                       1                       2
//
// Level 0 (S = 22 + n, 24 + n bytes in all):
//   21  1  n        22  n  full path, system delimiter between components
//   22+n 2 data CRC (absent in a header of 22 + n bytes: level -1)
//
// Level 1 (S = 25 + n, base header 27 + n bytes, then the extended headers):
//   21  1  n        22  n  base name         22+n  2  data CRC
//   24+n 1 system id ('M')                   25+n  2  size of the first ext. header (0: none)
//
// Level 2 (T bytes in all, at most the buffer):
//   21  2  data CRC  23  1  system id ('M')  24  2  size of the first ext. header
//   26  ... extended headers, the last one's next size 0
//   T-1 1  a padding 0 only when the unpadded total is a multiple of 256,
//          so that byte 0 is never 0 (which reads as the end of the archive)
//
// Extended header of size s (s >= 3), announced by the size field just
// before it:
//   0  1  type      1  s-3  data      s-2  2  size of the next one (0 ends)
//
// Types: 0x00 header CRC (2 bytes, the CRC-16 of the whole header with this
// field zeroed), 0x01 base name, 0x02 directory with 0xFF separators and a
// trailing separator, 0x40 DOS attribute (2 bytes; counts only under system
// id 'M'); others are skipped.  When a type repeats, the last one counts.
#include "format/entry_header.h"

namespace qz {

EntryHeader g_entry;
uint8_t g_header_buffer[kHeaderBufferSize];

}  // namespace qz

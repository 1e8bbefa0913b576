// The entry header of an archive, in its three levels, and the one record
// that describes the current entry.
//
// (The byte layouts of each level are written down in entry_header.cpp.)
//
// The reader never trusts a size it reads: a header that would not fit the
// buffer, or whose extended headers run past the bytes read, is a broken
// header.  The writer refuses (fatally) to build a header the level cannot
// hold; header_fits lets a caller ask first.
#pragma once

#include <cstdint>

#include "platform/dos_stamp.h"

namespace qz::platform { class Stream; }

namespace qz {

inline constexpr int kHeaderBufferSize = 4096;

struct EntryHeader {
  uint16_t header_size = 0;
  char method[6] = {};
  uint32_t packed_size = 0;
  uint32_t stored_packed_size = 0;
  uint32_t original_size = 0;
  uint32_t dos_time = 0;
  int32_t time = 0;  // seconds since 1970, signed
  uint16_t attribute = 0x20;
  int16_t level = 1;  // -1: level 0/1 header too short to hold a CRC
  uint16_t crc = 0;
  uint16_t header_crc = 0;
  uint16_t os_id = 0;
  char* path = nullptr;  // '/' separators; owned by the caller of read_header
  char* name = nullptr;  // the base name inside path
  uint16_t dir_length = 0;
  uint16_t name_length = 0;
  uint32_t header_offset = 0;
  int header_crc_field = -1;  // offset in the header buffer, -1 for none
  uint32_t next_header = 0;
};

extern EntryHeader g_entry;
// The raw bytes of the header last read or built; borrowed as scratch space
// for names while no header is handled.
extern uint8_t g_header_buffer[kHeaderBufferSize];

// Position of the first header (also behind a stub); sets next_header.
uint32_t find_first_header(platform::Stream* input);
// A fresh path for the next entry, or null: null with `broken` clear is the
// end of the archive, with `broken` set a damaged header.
char* read_header(platform::Stream* input, bool& broken);
// True when a header of this level can hold the stored path (level 0) or
// base name (levels 1 and 2) and, at levels 1 and 2, the directory part and
// every extended header within the header buffer.  `name` lies inside
// `path`.  An attribute other than 0x20 costs one more extended header; the
// default assumes it is there.
bool header_fits(const char* path, const char* name, int level, uint16_t attribute = 0);
// The header of `entry` into the header buffer.  A header that does not fit
// (see header_fits) is the fatal name_too_long error naming the path.
void build_header(EntryHeader& entry);
// The header buffer's bytes out at the output's position, which becomes the
// entry's header offset.
void write_header(EntryHeader& entry, platform::Stream* output);
// The final sizes, data CRC, checksum and header CRC into the header written
// at the entry's header offset.
void rewrite_header(EntryHeader& entry, platform::Stream* output);

// The two time forms of a header, the DOS stamp of levels 0 and 1 and the
// seconds since 1970 of level 2, convert as the platform's stamps do.
using platform::dos_time_to_time;
using platform::time_to_dos_time;
int32_t get_file_time(platform::Stream* stream);
void set_file_time(platform::Stream* stream, int32_t time);

// round(x * 10^n / y) in unsigned 32-bit arithmetic; 0 when y ends up 0.
uint32_t ratio(uint32_t x, uint32_t y, int n);

}  // namespace qz

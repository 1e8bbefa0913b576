// Reading entry headers: decoding each level with its extended headers.
//
// Every size read from the archive is checked before it is used: a header
// is refused as broken when it would reach outside the header buffer or
// past the bytes actually read, so no archive can make the reader touch
// memory it does not own.
#include <cstring>

#include "codec/crc16.h"
#include "format/entry_header.h"
#include "format/header_checksum.h"
#include "format/header_layout.h"
#include "format/little_endian.h"
#include "platform/path_separators.h"
#include "platform/stream.h"
#include "shared/services.h"

namespace qz {
namespace {

constexpr unsigned kCrcExtendedSize = 5;    // type, 2 CRC bytes, next size
constexpr uint8_t kEndOfFileByte = 0x1A;

// Where the two parts of the path lie in the header buffer while a header
// is decoded.
struct PathParts {
  unsigned name_at = kAtName;
  unsigned dir_at = kAtName;
};

// One extended header of size s whose type byte lies at `at`.  False when
// it is malformed in a way that makes the header untrustworthy.
bool handle_extended(unsigned at, unsigned s, PathParts& parts) {
  EntryHeader& e = g_entry;
  const uint8_t* p = g_header_buffer + at;
  const unsigned data_length = s - kSmallestExtended;
  switch (p[0]) {
    case kTypeHeaderCrc:
      // A header-CRC header too short for its two bytes would have its
      // "CRC" overlap the next size field: nothing could be verified.
      if (s < kCrcExtendedSize) return false;
      e.header_crc = read_le16(p + 1);
      e.header_crc_field = static_cast<int>(at + 1);
      return true;
    case kTypeFileName:
      parts.name_at = at + 1;
      e.name_length = static_cast<uint16_t>(data_length);
      return true;
    case kTypeDirectory:
      parts.dir_at = at + 1;
      e.dir_length = static_cast<uint16_t>(data_length);
      return true;
    case kTypeAttribute:
      // Without two data bytes there is no attribute to take.
      if (e.os_id == kDosSystem && data_length >= 2) e.attribute = read_le16(p + 1);
      return true;
    default:
      return true;  // unknown types are skipped
  }
}

// The header CRC is computed with its own field zeroed; the field is put
// back so that the buffer again holds the header exactly as stored.
bool header_crc_matches() {
  EntryHeader& e = g_entry;
  if (e.header_crc_field < 0) return true;
  uint8_t* field = g_header_buffer + e.header_crc_field;
  write_le16(field, 0);
  codec::Crc16& crc = codec::running_crc();
  crc.reset();
  crc.update(g_header_buffer, e.header_size);
  write_le16(field, e.header_crc);
  return crc.value() == e.header_crc;
}

char* make_path(const uint8_t* dir, unsigned dir_length, const uint8_t* name, unsigned name_length) {
  EntryHeader& e = g_entry;
  char* path = static_cast<char*>(checked_alloc(dir_length + name_length + 1));
  std::memcpy(path, dir, dir_length);
  std::memcpy(path + dir_length, name, name_length);
  path[dir_length + name_length] = '\0';
  e.path = path;
  return path;
}

char* broken_header(bool& broken) {
  broken = true;
  return nullptr;
}

// The next header follows this entry's data.  Offsets are 32-bit: a data
// size that would carry the position past them would wrap it back to an
// earlier header, and the walk would go round for ever.
bool set_next_header(platform::Stream* input) {
  EntryHeader& e = g_entry;
  const uint64_t next = static_cast<uint64_t>(input->tell()) + e.stored_packed_size;
  if (next > UINT32_MAX) return false;
  e.next_header = static_cast<uint32_t>(next);
  return true;
}

// Levels 0 and 1 from byte 21 on; the common part is decoded.
char* read_level_0_or_1(platform::Stream* input, bool& broken) {
  EntryHeader& e = g_entry;
  uint8_t* buf = g_header_buffer;
  e.dos_time = read_le32(buf + kAtTime);
  e.time = dos_time_to_time(e.dos_time);

  const unsigned s = buf[kAtSize];
  if (s < kSmallestBaseSize) return nullptr;  // the end, not an error
  const size_t rest = s + 2 - kCommonPart;
  if (input->read(buf + kCommonPart, rest) != rest) return broken_header(broken);
  if (header_checksum(buf) != buf[kAtChecksum]) {
    if (buf[kAtSize] == kEndOfFileByte) return nullptr;
    return broken_header(broken);
  }

  const unsigned n = buf[kAtNameLength];
  e.name_length = static_cast<uint16_t>(n);
  // r: the bytes of the base header besides the name.  Fewer than 22 means
  // the name runs past the end of the base header.
  const unsigned base_size = s + 2;
  if (base_size < kAtName + n) return broken_header(broken);
  const unsigned r = base_size - n;
  if (r >= kAtName + kAfterNameCrc + 2) {
    e.crc = read_le16(buf + kAtName + n + kAfterNameCrc);
  } else {
    e.level = -1;
  }
  // none: a type-0x40 header does not count
  e.os_id = r >= kAtName + kAfterNameSystem + 1 ? buf[kAtName + n + kAfterNameSystem] : 0;
  if (!set_next_header(input)) return broken_header(broken);

  if (e.level != 1) {
    char* path = make_path(buf + kAtName, 0, buf + kAtName, n);
    e.name = platform::convert_separators(path, '/');
    return path;
  }

  // Level 1: the extended headers follow the base header in the file; each
  // is read into the buffer right behind the size field that announced it.
  PathParts parts;
  unsigned at = s;  // the size field announcing the next extended header
  for (unsigned size = read_le16(buf + at); size != 0; size = read_le16(buf + at)) {
    if (size < kSmallestExtended || at + 2 + size > kHeaderBufferSize) return broken_header(broken);
    if (input->read(buf + at + 2, size) != size) return broken_header(broken);
    if (!handle_extended(at + 2, size, parts)) return broken_header(broken);
    at += size;
  }
  const unsigned total = at + 2;
  const uint32_t extended_length = total - base_size;
  // The packed-size field counts the extended headers; one that does not
  // would point the next header into this one and wrap the data size.
  if (e.stored_packed_size < extended_length) return broken_header(broken);
  e.packed_size = e.stored_packed_size - extended_length;
  e.header_size = static_cast<uint16_t>(total);
  if (!header_crc_matches()) return broken_header(broken);
  char* path = make_path(buf + parts.dir_at, e.dir_length, buf + parts.name_at, e.name_length);
  platform::convert_separators(path, '/');
  e.name = path + e.dir_length;
  return path;
}

char* read_level_2(platform::Stream* input, bool& broken) {
  EntryHeader& e = g_entry;
  uint8_t* buf = g_header_buffer;
  const unsigned total = read_le16(buf);
  if (total < kLevel2BaseSize || total > kHeaderBufferSize) return broken_header(broken);
  e.header_size = static_cast<uint16_t>(total);
  const size_t rest = total - kCommonPart;
  if (input->read(buf + kCommonPart, rest) != rest) return broken_header(broken);
  e.time = static_cast<int32_t>(read_le32(buf + kAtTime));
  e.os_id = buf[kAtLevel2System];
  // Without a file-name extended header the entry has an empty base name.
  e.name_length = 0;

  PathParts parts;
  unsigned at = kAtLevel2FirstSize;
  for (unsigned size = read_le16(buf + at); size != 0; size = read_le16(buf + at)) {
    // The header and the next size field must lie within the bytes read.
    if (size < kSmallestExtended || at + 2 + size > total) return broken_header(broken);
    if (!handle_extended(at + 2, size, parts)) return broken_header(broken);
    at += size;
  }
  e.crc = read_le16(buf + kAtLevel2Crc);
  if (!set_next_header(input)) return broken_header(broken);
  if (e.header_crc_field < 0) return broken_header(broken);
  if (!header_crc_matches()) return broken_header(broken);
  char* path = make_path(buf + parts.dir_at, e.dir_length, buf + parts.name_at, e.name_length);
  platform::convert_separators(path, '/');
  e.name = path + e.dir_length;
  return path;
}

}  // namespace

char* read_header(platform::Stream* input, bool& broken) {
  EntryHeader& e = g_entry;
  uint8_t* buf = g_header_buffer;
  broken = false;
  e.header_crc_field = -1;
  e.path = nullptr;
  e.name = nullptr;
  buf[kAtSize] = 0;
  buf[kAtLevel] = 0;
  if (!input->seek(e.next_header, 0)) return nullptr;
  if (input->read(buf, kCommonPart) != kCommonPart || buf[kAtSize] == 0) return nullptr;

  e.header_size = static_cast<uint16_t>(buf[kAtSize] + 2);
  std::memcpy(e.method, buf + kAtMethod, kMethodLength);
  e.method[kMethodLength] = '\0';
  e.stored_packed_size = e.packed_size = read_le32(buf + kAtPackedSize);
  e.original_size = read_le32(buf + kAtOriginalSize);
  e.level = buf[kAtLevel];
  e.attribute = buf[kAtAttribute];
  e.dir_length = 0;

  switch (e.level) {
    case 0:
    case 1:
      return read_level_0_or_1(input, broken);
    case 2:
      return read_level_2(input, broken);
    default:
      if (buf[kAtSize] == kEndOfFileByte) return nullptr;
      return broken_header(broken);
  }
}

}  // namespace qz

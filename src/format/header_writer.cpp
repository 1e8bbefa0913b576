// Building, writing and rewriting the headers of new entries.
//
// A level-0 header is complete once built.  At levels 1 and 2 the final
// sizes, the data CRC, the checksum and the header CRC are settled by
// rewrite_header after the data has been written.
#include <cstring>

#include "codec/crc16.h"
#include "format/entry_header.h"
#include "format/header_checksum.h"
#include "format/header_layout.h"
#include "format/little_endian.h"
#include "platform/path_separators.h"
#include "platform/stream.h"
#include "shared/run_state.h"
#include "shared/services.h"
#include "shared/settings.h"

namespace qz {
namespace {

// The size byte S = 22 + n (level 0) or 25 + n (level 1) must fit one byte.
constexpr size_t kLongestLevel0Path = 233;
constexpr size_t kLongestLevel1Name = 230;
constexpr size_t kLevel1BaseBesidesName = kAtName + kAfterNameFirstSize + 2;
constexpr size_t kExtendedOverhead = 3;  // size, type; the next size is counted by the following header
constexpr size_t kSmallExtended = 5;     // the attribute and the header-CRC headers
constexpr uint16_t kPlainAttribute = 0x20;

int effective_level(int level) { return level == 0 || level == 1 ? level : 2; }

// Writes an extended header announced by the size field at `at`; returns
// the place of the size field that follows it.
size_t append_extended(size_t at, uint8_t type, const void* data, size_t length) {
  uint8_t* buf = g_header_buffer;
  write_le16(buf + at, static_cast<uint16_t>(length + kExtendedOverhead));
  buf[at + 2] = type;
  if (length > 0) std::memcpy(buf + at + 3, data, length);
  return at + 3 + length;
}

}  // namespace

bool header_fits(const char* path, const char* name, int level, uint16_t attribute) {
  level = effective_level(level);
  if (level == 0) return std::strlen(path) <= kLongestLevel0Path;
  const size_t n = std::strlen(name);
  if (level == 1 && n > kLongestLevel1Name) return false;
  const size_t dir_length = static_cast<size_t>(name - path);
  size_t total = level == 1 ? kLevel1BaseBesidesName + n : kLevel2BaseSize + n + kExtendedOverhead;
  bool extended = level == 2;
  if (dir_length > 0) {
    total += dir_length + kExtendedOverhead;
    extended = true;
  }
  if (attribute != kPlainAttribute) {
    total += kSmallExtended;
    extended = true;
  }
  if (extended) total += kSmallExtended;
  if (level == 2 && total % 256 == 0) ++total;
  return total <= kHeaderBufferSize;
}

void build_header(EntryHeader& e) {
  uint8_t* buf = g_header_buffer;
  const int level = effective_level(e.level);
  if (!header_fits(e.path, e.name, level, e.attribute)) fatal_error(Fatal::name_too_long, e.path);

  e.header_crc_field = -1;
  std::memcpy(buf + kAtMethod, e.method, kMethodLength);
  e.stored_packed_size = e.packed_size;
  write_le32(buf + kAtPackedSize, e.packed_size);
  write_le32(buf + kAtOriginalSize, e.original_size);
  buf[kAtAttribute] = kPlainAttribute;
  buf[kAtLevel] = static_cast<uint8_t>(e.level);

  const char* stored = level == 0 ? e.path : e.name;
  const size_t n = std::strlen(stored);
  size_t at;
  if (level < 2) {
    buf[kAtNameLength] = static_cast<uint8_t>(n);
    std::memcpy(buf + kAtName, stored, n);
    if (level == 0) {
      // The copy gets the system's delimiter; `path` itself keeps '/'.
      buf[kAtName + n] = '\0';
      platform::convert_separators(reinterpret_cast<char*>(buf + kAtName), g_settings.system_delimiter);
    }
    e.dos_time = time_to_dos_time(e.time);
    write_le32(buf + kAtTime, e.dos_time);
    at = kAtName + n + kAfterNameCrc;
  } else {
    write_le32(buf + kAtTime, static_cast<uint32_t>(e.time));
    at = kAtLevel2Crc;
  }
  write_le16(buf + at, e.crc);
  at += 2;

  if (level == 0) {
    buf[kAtSize] = static_cast<uint8_t>(kAtName + n);
    e.header_size = static_cast<uint16_t>(at);
    buf[kAtAttribute] = static_cast<uint8_t>(e.attribute);
    buf[kAtChecksum] = header_checksum(buf);
    return;
  }

  buf[at++] = kDosSystem;
  // final at level 1; level 2 sets bytes 0 and 1 below
  buf[kAtSize] = static_cast<uint8_t>(at);
  bool extended = false;
  if (level == 2) {
    at = append_extended(at, kTypeFileName, e.name, n);
    extended = true;
  }
  if (e.name != e.path) {
    e.dir_length = static_cast<uint16_t>(e.name - e.path);
    platform::convert_separators(e.path, static_cast<char>(0xFF));
    at = append_extended(at, kTypeDirectory, e.path, e.dir_length);
    platform::convert_separators(e.path, '/');
    extended = true;
  }
  if (e.attribute != kPlainAttribute) {
    uint8_t attribute[2];
    write_le16(attribute, e.attribute);
    at = append_extended(at, kTypeAttribute, attribute, sizeof attribute);
    extended = true;
  }
  if (extended) {
    const uint8_t placeholder[2] = {0, 0};
    e.header_crc_field = static_cast<int>(at + 3);
    at = append_extended(at, kTypeHeaderCrc, placeholder, sizeof placeholder);
  }
  write_le16(buf + at, 0);
  at += 2;
  if (level == 2 && at % 256 == 0) buf[at++] = 0;  // byte 0 must never read as the end
  e.header_size = static_cast<uint16_t>(at);
  if (level == 2) write_le16(buf, e.header_size);
  // Settled again by rewrite_header; set here so the buffer never holds a stale sum.
  if (level == 1) buf[kAtChecksum] = header_checksum(buf);
}

void write_header(EntryHeader& e, platform::Stream* output) {
  e.header_offset = static_cast<uint32_t>(output->tell());
  if (output->write(g_header_buffer, e.header_size) != e.header_size) {
    fatal_error(Fatal::write_failure, g_run.build_path.c_str());
  }
}

// The checksum is settled before the header CRC, since the header CRC
// covers byte 1.
void rewrite_header(EntryHeader& e, platform::Stream* output) {
  uint8_t* buf = g_header_buffer;
  const int level = effective_level(e.level);
  e.stored_packed_size = e.packed_size;
  if (level == 1) e.stored_packed_size += static_cast<uint32_t>(e.header_size - (buf[kAtSize] + 2));
  write_le32(buf + kAtPackedSize, e.stored_packed_size);
  write_le16(buf + (level == 2 ? kAtLevel2Crc : kAtName + buf[kAtNameLength] + kAfterNameCrc), e.crc);
  std::memcpy(buf + kAtMethod, e.method, kMethodLength);
  if (level < 2) buf[kAtChecksum] = header_checksum(buf);
  if (e.header_crc_field >= 0) {
    codec::Crc16& crc = codec::running_crc();
    crc.reset();
    write_le16(buf + e.header_crc_field, 0);
    crc.update(buf, e.header_size);
    e.header_crc = crc.value();
    write_le16(buf + e.header_crc_field, e.header_crc);
  }
  // A small entry is still wholly in the output buffer: the header is
  // patched there and the entry goes out in one write, where seeking back
  // and forth would have flushed it, written the header and sought again.
  // The flush keeps the old moment of writing, so a write failure still
  // shows up on this entry.
  if (output->overwrite_buffered(e.header_offset, buf, e.header_size)) {
    output->flush();
    return;
  }
  const int64_t back = output->tell();
  output->seek(e.header_offset, 0);
  output->write(buf, e.header_size);
  output->seek(back, 0);
}

}  // namespace qz

// Hand-made entry headers for the reader and writer tests.  The bytes are
// put together field by field, with a CRC-16 and checksum of their own, so
// that the tests do not check the header code against itself.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "format/entry_header.h"
#include "platform/stream.h"
#include "support/qz_test.h"

namespace qz::test {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void put_text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// CRC-16, reflected polynomial 0xA001, bit by bit.
inline uint16_t crc16(const uint8_t* p, size_t n) {
  uint16_t r = 0;
  for (size_t i = 0; i < n; ++i) {
    r ^= p[i];
    for (int k = 0; k < 8; ++k) r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0xA001) : static_cast<uint16_t>(r >> 1);
  }
  return r;
}

inline uint8_t base_sum(const Bytes& h) {
  unsigned sum = 0;
  for (unsigned i = 2; i < h[0] + 2u; ++i) sum += h[i];
  return static_cast<uint8_t>(sum);
}

struct Extended {
  uint8_t type;
  Bytes data;
};

inline Extended name_ext(const std::string& name) { return {0x01, text_bytes(name)}; }
inline Extended dir_ext(const std::string& dir) { return {0x02, text_bytes(dir)}; }
inline Extended attribute_ext(uint16_t a) {
  Bytes d;
  put16(d, a);
  return {0x40, d};
}
inline Extended crc_ext() { return {0x00, Bytes{0, 0}}; }

struct Fields {
  std::string method = "-qz5-";
  uint32_t packed = 0;  // the data length (level 1 adds its extended headers)
  uint32_t original = 0;
  uint32_t stamp = 0;   // DOS stamp at levels 0 and 1, seconds at level 2
  uint8_t attribute = 0x20;
  uint16_t crc = 0xBEEF;
  uint8_t os = 'M';
};

// The first 21 bytes every level starts with (size and checksum filled in
// by the caller).
inline Bytes common_part(const Fields& f, uint32_t packed_field, uint8_t level) {
  Bytes h{0, 0};
  put_text(h, f.method);
  put32(h, packed_field);
  put32(h, f.original);
  put32(h, f.stamp);
  h.push_back(f.attribute);
  h.push_back(level);
  return h;
}

// Level 0: S = 22 + n with a CRC, 20 + n without.
inline Bytes level0(const std::string& name, const Fields& f, bool with_crc = true) {
  Bytes h = common_part(f, f.packed, 0);
  h.push_back(static_cast<uint8_t>(name.size()));
  put_text(h, name);
  if (with_crc) put16(h, f.crc);
  h[0] = static_cast<uint8_t>(h.size() - 2);
  h[1] = base_sum(h);
  return h;
}

// Puts the header CRC into the first type-0x00 extended header (found by
// walking the chain from `first_size_at`).
inline void fill_header_crc(Bytes& h, size_t first_size_at) {
  size_t at = first_size_at;
  for (unsigned s = h[at] | h[at + 1] << 8; s != 0; s = h[at] | h[at + 1] << 8) {
    if (h[at + 2] == 0x00) {
      h[at + 3] = h[at + 4] = 0;
      uint16_t c = crc16(h.data(), h.size());
      h[at + 3] = static_cast<uint8_t>(c);
      h[at + 4] = static_cast<uint8_t>(c >> 8);
      return;
    }
    at += s;
  }
}

inline void put_chain(Bytes& h, const std::vector<Extended>& exts) {
  // The size announcing the first one is already in place (set here).
  size_t size_at = h.size() - 2;
  for (const Extended& e : exts) {
    uint16_t s = static_cast<uint16_t>(e.data.size() + 3);
    h[size_at] = static_cast<uint8_t>(s);
    h[size_at + 1] = static_cast<uint8_t>(s >> 8);
    h.push_back(e.type);
    append(h, e.data);
    size_at = h.size();
    put16(h, 0);
  }
}

inline Bytes level1(const std::string& name, const std::vector<Extended>& exts, const Fields& f) {
  Bytes h = common_part(f, 0, 1);  // the packed field is settled below
  h.push_back(static_cast<uint8_t>(name.size()));
  put_text(h, name);
  put16(h, f.crc);
  h.push_back(f.os);
  put16(h, 0);
  const size_t base = h.size();
  h[0] = static_cast<uint8_t>(base - 2);
  put_chain(h, exts);
  const uint32_t packed_field = f.packed + static_cast<uint32_t>(h.size() - base);
  for (int i = 0; i < 4; ++i) h[7 + i] = static_cast<uint8_t>(packed_field >> (8 * i));
  h[1] = base_sum(h);
  fill_header_crc(h, base - 2);
  return h;
}

inline Bytes level2(const std::vector<Extended>& exts, const Fields& f) {
  Bytes h = common_part(f, f.packed, 2);
  put16(h, f.crc);
  h.push_back(f.os);
  put16(h, 0);
  put_chain(h, exts);
  if (h.size() % 256 == 0) h.push_back(0);
  h[0] = static_cast<uint8_t>(h.size());
  h[1] = static_cast<uint8_t>(h.size() >> 8);
  fill_header_crc(h, 24);
  return h;
}

// An archive file in a temporary directory, opened for reading.
class ArchiveFile {
 public:
  explicit ArchiveFile(const Bytes& bytes) {
    dir_.write("a.ecs", std::string(bytes.begin(), bytes.end()));
    stream_ = platform::open_stream((dir_ / "a.ecs").c_str(), "rb");
  }
  ~ArchiveFile() {
    if (stream_ != nullptr) platform::close_stream(stream_);
  }
  platform::Stream* stream() const { return stream_; }

 private:
  TempDir dir_;
  platform::Stream* stream_ = nullptr;
};

// One read_header from a position; the returned path is owned here.
struct ReadResult {
  std::string path;
  std::string name;
  bool entry = false;
  bool broken = false;
};

inline ReadResult read_at(platform::Stream* s, uint32_t position) {
  g_entry.next_header = position;
  ReadResult r;
  char* path = read_header(s, r.broken);
  if (path != nullptr) {
    r.entry = true;
    r.path = path;
    r.name = g_entry.name;
    std::free(path);
    g_entry.path = g_entry.name = nullptr;
  }
  return r;
}

}  // namespace qz::test

// Reading back the archives the adding commands write: a small walker over
// the entry headers of every level, independent of the program's reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz::test {

struct WalkedEntry {
  size_t offset = 0;       // where the header begins
  size_t data_offset = 0;  // where the packed data begins
  int level = 0;
  std::string method;
  uint32_t packed = 0;     // packed data only, extended headers not counted
  uint32_t original = 0;
  std::string path;        // directory part (with '/') and base name
  uint16_t crc = 0;        // of the original data
};

struct WalkedArchive {
  std::vector<WalkedEntry> entries;
  size_t end_offset = 0;   // where the end byte stands
  bool well_formed = false;
};

inline uint32_t le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Each header must start where the previous entry's data ends, and one zero
// byte must end the file.
inline WalkedArchive walk_archive(const std::string& a, size_t start = 0) {
  WalkedArchive out;
  size_t at = start;
  while (at < a.size() && a[at] != 0) {
    if (at + 21 > a.size()) return out;
    WalkedEntry e;
    e.offset = at;
    e.level = static_cast<uint8_t>(a[at + 20]);
    e.method = a.substr(at + 2, 5);
    e.original = le(a, at + 11, 4);
    const uint32_t stored_packed = le(a, at + 7, 4);
    std::string dir;
    std::string name;
    size_t header_size = 0;
    size_t ext = 0;  // offset of the first extended-header size
    if (e.level == 0 || e.level == 1) {
      const size_t s = static_cast<uint8_t>(a[at]);
      const size_t n = static_cast<uint8_t>(a[at + 21]);
      name = a.substr(at + 22, n);
      e.crc = static_cast<uint16_t>(le(a, at + 22 + n, 2));
      header_size = s + 2;
      ext = at + s;
    } else if (e.level == 2) {
      header_size = le(a, at, 2);
      e.crc = static_cast<uint16_t>(le(a, at + 21, 2));
      ext = at + 24;
    } else {
      return out;
    }
    if (e.level != 0) {
      size_t total = header_size;
      for (size_t size = le(a, ext, 2); size != 0;) {
        const size_t h = ext + 2;  // type, data, next size
        if (e.level == 1 && h + size > a.size()) return out;
        const uint8_t type = static_cast<uint8_t>(a[h]);
        const std::string data = a.substr(h + 1, size - 3);
        if (type == 0x01) name = data;
        if (type == 0x02) {
          dir = data;
          for (char& c : dir) {
            if (static_cast<uint8_t>(c) == 0xFF) c = '/';
          }
        }
        if (e.level == 1) total += size;
        ext = h + size - 2;
        size = le(a, ext, 2);
      }
      if (e.level == 1) header_size = total;
    }
    e.path = dir + name;
    e.data_offset = at + header_size;
    e.packed = e.level == 1 ? stored_packed - static_cast<uint32_t>(header_size - (static_cast<uint8_t>(a[at]) + 2))
                            : stored_packed;
    at = e.data_offset + e.packed;
    out.entries.push_back(e);
  }
  out.end_offset = at;
  out.well_formed = at + 1 == a.size() && a[at] == 0;
  return out;
}

inline std::vector<std::string> paths_of(const WalkedArchive& w) {
  std::vector<std::string> out;
  for (const WalkedEntry& e : w.entries) out.push_back(e.path);
  return out;
}

}  // namespace qz::test

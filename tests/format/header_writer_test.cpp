// Building, writing and rewriting headers: the stored bytes, round trips
// through the reader, and headers copied unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "format/entry_header.h"
#include "header_bytes.h"
#include "platform/stream.h"
#include "shared/settings.h"
#include "support/fatal_catcher.h"
#include "support/qz_test.h"

namespace qz {
namespace {

using test::ArchiveFile;
using test::Bytes;
using test::Fields;
using test::read_at;

class HeaderWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_utc();
    g_settings.system_delimiter = '\\';
  }
  void TearDown() override { g_settings.system_delimiter = '/'; }

  // Fills g_entry for a new entry with the stored path in `path_` (the
  // builder converts its separators in place).
  void new_entry(const std::string& path, int level, uint16_t attribute = 0x20) {
    path_ = path;
    EntryHeader& e = g_entry;
    e = EntryHeader{};
    e.path = path_.data();
    const size_t slash = path_.rfind('/');
    e.name = e.path + (slash == std::string::npos ? 0 : slash + 1);
    std::memcpy(e.method, "-qz5-", 6);
    e.packed_size = 0;
    e.original_size = 1000;
    e.time = 803219444;  // even seconds: a DOS stamp keeps it
    e.attribute = attribute;
    e.level = static_cast<int16_t>(level);
    e.crc = 0;
  }

  // Builds and writes the header, 6 bytes of data, then the final sizes and
  // CRC through rewrite_header; returns the file's bytes.
  // `buffer` (when not 0) is the output stream's buffer size; `on_disk`
  // (when given) receives what the file holds right after rewrite_header,
  // before the stream is closed.
  Bytes write_entry(size_t buffer = 0, std::string* on_disk = nullptr) {
    const std::string file = dir_ / "new.ecs";
    platform::Stream* out = platform::create_stream(file.c_str(), 0x20);
    EXPECT_NE(out, nullptr);
    if (buffer != 0) out->set_buffer(buffer);
    out->write("JUNK", 4);  // the header need not start at 0
    build_header(g_entry);
    write_header(g_entry, out);
    out->write("abcdef", 6);
    g_entry.packed_size = 6;
    g_entry.crc = 0xC0DE;
    g_entry.method[3] = '4';
    rewrite_header(g_entry, out);
    EXPECT_EQ(out->tell(), 4 + g_entry.header_size + 6);  // the position is restored
    if (on_disk != nullptr) *on_disk = test::read_file(file);
    platform::close_stream(out);
    const std::string text = test::read_file(file);
    return Bytes(text.begin() + 4, text.end());
  }

  test::TempDir dir_;
  std::string path_;
};

TEST_F(HeaderWriter, Level1DirectoryGoesIntoAnExtendedHeaderWithCrc) {
  new_entry("DIR/SUB/FILE.TXT", 1);
  Bytes bytes = write_entry();
  // Base header: S = 25 + 8, the name FILE.TXT only.
  ASSERT_EQ(bytes[0], 33);
  EXPECT_EQ(bytes[21], 8);
  EXPECT_EQ(std::string(bytes.begin() + 22, bytes.begin() + 30), "FILE.TXT");
  EXPECT_EQ(bytes[32], 'M');
  // First extended header: size 11, type 0x02, DIR 0xFF SUB 0xFF.
  EXPECT_EQ(bytes[33] | bytes[34] << 8, 11);
  EXPECT_EQ(bytes[35], 0x02);
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 44), "DIR\xFFSUB\xFF");
  // Then the header CRC (size 5, type 0x00) and the final zero size.
  EXPECT_EQ(bytes[44] | bytes[45] << 8, 5);
  EXPECT_EQ(bytes[46], 0x00);
  EXPECT_EQ(bytes[49] | bytes[50] << 8, 0);
  EXPECT_EQ(g_entry.header_size, 51);
  EXPECT_STREQ(g_entry.path, "DIR/SUB/FILE.TXT");  // '/' throughout afterwards

  // The packed field counts the extended headers; sum and CRC are settled.
  EXPECT_EQ(bytes[7] | bytes[8] << 8, 6 + (51 - 35));
  EXPECT_EQ(bytes[1], test::base_sum(bytes));
  Bytes header(bytes.begin(), bytes.begin() + 51);
  const uint16_t stored_crc = static_cast<uint16_t>(header[47] | header[48] << 8);
  header[47] = header[48] = 0;
  EXPECT_EQ(stored_crc, test::crc16(header.data(), header.size()));

  ArchiveFile a(bytes);
  auto r = read_at(a.stream(), 0);
  ASSERT_TRUE(r.entry) << r.broken;
  EXPECT_EQ(r.path, "DIR/SUB/FILE.TXT");
  EXPECT_EQ(g_entry.packed_size, 6u);
  EXPECT_EQ(g_entry.crc, 0xC0DE);
  EXPECT_STREQ(g_entry.method, "-qz4-");
  EXPECT_EQ(g_entry.next_header, 51u + 6u);
}

// The header is settled in the output buffer when the entry is still held
// there, and by seeking back when part of it has gone out already: the
// bytes are the same, and either way the entry is in the file once the
// header is settled (a write failure shows up on this entry).
TEST_F(HeaderWriter, RewriteGivesTheSameBytesWhetherTheEntryIsBufferedOrNot) {
  struct Case {
    const char* path;
    int level;
    uint16_t attribute;
  };
  const Case cases[] = {
      {"DIR/SUB/FILE.TXT", 0, 0x20}, {"DIR/SUB/FILE.TXT", 1, 0x20}, {"FILE.TXT", 1, 0x21},
      {"DIR/SUB/FILE.TXT", 2, 0x20}, {"A.B", 2, 0x23},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.path) + " level " + std::to_string(c.level);
    new_entry(c.path, c.level, c.attribute);
    std::string held_on_disk;
    const Bytes held = write_entry(0, &held_on_disk);
    new_entry(c.path, c.level, c.attribute);
    std::string flushed_on_disk;
    const Bytes flushed = write_entry(8, &flushed_on_disk);  // the header spans flushes
    EXPECT_EQ(held, flushed) << what;
    EXPECT_EQ(held_on_disk.size(), 4 + held.size()) << what;
    EXPECT_EQ(flushed_on_disk, held_on_disk) << what;
    ArchiveFile a(held);
    auto r = read_at(a.stream(), 0);
    ASSERT_TRUE(r.entry) << what << ": " << r.broken;
    EXPECT_EQ(g_entry.crc, 0xC0DE) << what;
    EXPECT_EQ(g_entry.packed_size, 6u) << what;
  }
}

TEST_F(HeaderWriter, Level0StoresTheWholePathWithTheSystemDelimiter) {
  for (char delimiter : {'\\', '/'}) {
    g_settings.system_delimiter = delimiter;
    new_entry("DIR/SUB/FILE.TXT", 0, 0x21);
    Bytes bytes = write_entry();
    std::string expected = "DIR/SUB/FILE.TXT";
    for (char& c : expected) {
      if (c == '/') c = delimiter;
    }
    EXPECT_EQ(bytes[0], 22 + 16);
    EXPECT_EQ(std::string(bytes.begin() + 22, bytes.begin() + 38), expected);
    EXPECT_EQ(bytes[19], 0x21);
    EXPECT_EQ(bytes[1], test::base_sum(bytes));
    EXPECT_STREQ(g_entry.path, "DIR/SUB/FILE.TXT");  // only the stored copy changed
  }
}

TEST_F(HeaderWriter, Level1PlainEntryHasNoExtendedHeaderAndNoHeaderCrc) {
  new_entry("FILE.TXT", 1);
  Bytes bytes = write_entry();
  EXPECT_EQ(g_entry.header_size, 27 + 8);
  EXPECT_LT(g_entry.header_crc_field, 0);
  EXPECT_EQ(bytes[33] | bytes[34] << 8, 0);
}

TEST_F(HeaderWriter, BuildThenReadGivesTheEntryBack) {
  struct Case {
    const char* path;
    int level;
    uint16_t attribute;
  };
  const Case cases[] = {
      {"FILE.TXT", 0, 0x20}, {"A/B.C", 0, 0x01},    {"FILE.TXT", 1, 0x20},
      {"D/E/F.G", 1, 0x23},  {"NAME.TXT", 2, 0x20}, {"D/SUB/N.X", 2, 0x21},
      {"\x95\x5C/X", 2, 0x20},
  };
  for (const Case& c : cases) {
    g_settings.system_delimiter = '\\';
    new_entry(c.path, c.level, c.attribute);
    Bytes bytes = write_entry();
    const Bytes built(g_header_buffer, g_header_buffer + g_entry.header_size);
    ArchiveFile a(bytes);
    auto r = read_at(a.stream(), 0);
    ASSERT_TRUE(r.entry) << c.path << " level " << c.level << " broken " << r.broken;
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(g_entry.level, c.level);
    EXPECT_EQ(g_entry.attribute, c.level == 0 ? (c.attribute & 0xFF) : c.attribute);
    EXPECT_EQ(g_entry.time, 803219444);
    EXPECT_EQ(g_entry.packed_size, 6u);
    EXPECT_EQ(g_entry.original_size, 1000u);
    EXPECT_EQ(g_entry.crc, 0xC0DE);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + g_entry.header_size), built) << c.path;
  }
}

TEST_F(HeaderWriter, Level2HeaderOf256BytesGetsAPaddingByte) {
  // 34 + n bytes unpadded: n = 222 makes 256.
  new_entry(std::string(222, 'N'), 2);
  Bytes bytes = write_entry();
  EXPECT_EQ(g_entry.header_size, 257);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 1);
  EXPECT_EQ(bytes[256], 0);
  ArchiveFile a(bytes);
  auto r = read_at(a.stream(), 0);
  ASSERT_TRUE(r.entry);
  EXPECT_EQ(r.name.size(), 222u);
  EXPECT_EQ(g_entry.next_header, 257u + 6u);
}

TEST_F(HeaderWriter, HeaderReadThenWrittenIsByteIdentical) {
  Fields f;
  f.packed = 4;
  f.stamp = 0x1F2E3D4C;
  const Bytes fixtures[] = {
      test::level0("DIR\\FILE.TXT", f),
      test::level0("NOCRC", f, false),
      test::level1("F.TXT", {test::dir_ext("A\xFF"), {0x55, test::text_bytes("opaque")},
                             test::attribute_ext(0x27), test::crc_ext()}, f),
      test::level2({test::name_ext(std::string(222, 'x')), test::crc_ext()}, f),
  };
  for (const Bytes& fixture : fixtures) {
    ArchiveFile a(fixture);
    auto r = read_at(a.stream(), 0);
    ASSERT_TRUE(r.entry);
    const std::string file = dir_ / "copy.ecs";
    platform::Stream* out = platform::create_stream(file.c_str(), 0x20);
    write_header(g_entry, out);
    platform::close_stream(out);
    const std::string copied = test::read_file(file);
    EXPECT_EQ(Bytes(copied.begin(), copied.end()), fixture);
  }
}

TEST_F(HeaderWriter, HeaderFitsTheLevelLimits) {
  struct Case {
    size_t dir;
    size_t name;
    int level;
    uint16_t attribute;
    bool fits;
  };
  const Case cases[] = {
      {0, 233, 0, 0x20, true},   {0, 234, 0, 0x20, false}, {10, 223, 0, 0x20, true},
      {10, 224, 0, 0x20, false}, {0, 230, 1, 0x21, true},  {0, 231, 1, 0x20, false},
      {200, 230, 1, 0x21, true},
      // Level 2: 26 + (n + 3) + 5, plus dir + 3 and 5 for an attribute.
      // 4096 itself is a multiple of 256 and would need the padding byte.
      {0, 4061, 2, 0x20, true},  {0, 4062, 2, 0x20, false},
      {1000, 3058, 2, 0x20, true}, {1000, 3059, 2, 0x20, false},
      {0, 4056, 2, 0x21, true},  {0, 4057, 2, 0x21, false},
  };
  for (const Case& c : cases) {
    std::string path = std::string(c.dir, 'D') + std::string(c.name, 'N');
    if (c.dir > 0) path[c.dir - 1] = '/';
    EXPECT_EQ(header_fits(path.c_str(), path.c_str() + c.dir, c.level, c.attribute), c.fits)
        << c.dir << "+" << c.name << " level " << c.level;
  }
}

TEST_F(HeaderWriter, BuildingAHeaderThatDoesNotFitIsFatal) {
  new_entry(std::string(231, 'N'), 1);
  auto fatal = test::catch_fatal([] { build_header(g_entry); });
  ASSERT_TRUE(fatal.has_value());
  EXPECT_EQ(fatal->role, Fatal::name_too_long);
  EXPECT_EQ(fatal->name, path_);
}

TEST_F(HeaderWriter, TimesBefore1980AreClampedToTheFirstStamp) {
  constexpr uint32_t kFirstStamp = (1u << 5 | 1u) << 16;
  new_entry("OLD.TXT", 1);
  g_entry.time = 0;  // 1970
  build_header(g_entry);
  EXPECT_EQ(g_entry.dos_time, kFirstStamp);
  EXPECT_EQ(time_to_dos_time(315532800), kFirstStamp);  // 1980-01-01 00:00:00 exactly
  EXPECT_EQ(time_to_dos_time(315532800 - 2), kFirstStamp);
  EXPECT_EQ(time_to_dos_time(315532802), kFirstStamp | 1u);
}

}  // namespace
}  // namespace qz

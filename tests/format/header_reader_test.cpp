// Reading headers of every level from hand-made bytes: the fields, the
// extended headers, the end of the archive and every kind of broken header.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "format/entry_header.h"
#include "header_bytes.h"
#include "support/qz_test.h"

namespace qz {
namespace {

using test::ArchiveFile;
using test::Bytes;
using test::Fields;
using test::read_at;
using test::append;

// Builds headers byte by byte with the level0, level1 and level2 helpers, writes them to a
// temporary archive and reads them back through read_at, then checks the returned path and flags
// and the fields left in the global g_entry. That global is shared, and read_at sets its
// next_header before reading, so values of one entry must be checked before the next read. A read
// without an entry has two outcomes: broken stays false at the end of the archive and is true for
// a damaged header. The fixture sets UTC so that a DOS stamp, which carries no zone, gives fixed
// seconds.
class HeaderReader : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_utc();
  }
};

// 1995-06-15 12:30:44 as a DOS stamp and as seconds (UTC).
constexpr uint32_t kStamp = static_cast<uint32_t>((15u << 9 | 6u << 5 | 15u)) << 16 | (12u << 11 | 30u << 5 | 22u);
// DOS time counts in steps of two seconds, so the 22 in the stamp is 44 seconds. 9296 days since
// 1970 make 803174400, and 12:30:44 adds 45044.
constexpr int32_t kSeconds = 803219444;

// Appends a cycling alphabet as packed data. The tests here never unpack it, so only its length
// matters: it must equal the packed size for the next header to lie where the walk looks.
Bytes with_data(Bytes header, size_t data_length) {
  for (size_t i = 0; i < data_length; ++i) header.push_back(static_cast<uint8_t>('a' + i % 26));
  return header;
}

TEST_F(HeaderReader, Level0FieldsSeparatorsAndTheEndByte) {
  Fields f;
  f.method = "-qz0-";
  f.packed = f.original = 5;
  f.stamp = kStamp;
  f.attribute = 0x21;
  f.crc = 0x1234;
  // The literal is split after \xFF because a hex escape would otherwise take the F of FILE as
  // another digit. The name holds both separators, a backslash and 0xFF, and both must come back
  // as '/'.
  Bytes bytes = with_data(test::level0("DIR\\SUB\xFF" "FILE.TXT", f), 5);
  const size_t header_size = bytes.size() - 5;
  // The 16-byte name makes a header of 40 bytes, and 5 data bytes follow, so this zero lies at
  // offset 45. That is where next_header points, and a zero in place of a size byte ends the
  // archive.
  bytes.push_back(0);
  ArchiveFile a(bytes);

  auto r = read_at(a.stream(), 0);
  ASSERT_TRUE(r.entry);
  EXPECT_EQ(r.path, "DIR/SUB/FILE.TXT");
  EXPECT_EQ(r.name, "FILE.TXT");
  EXPECT_EQ(g_entry.level, 0);
  EXPECT_EQ(g_entry.header_size, header_size);
  EXPECT_STREQ(g_entry.method, "-qz0-");
  EXPECT_EQ(g_entry.packed_size, 5u);
  EXPECT_EQ(g_entry.original_size, 5u);
  EXPECT_EQ(g_entry.attribute, 0x21);
  EXPECT_EQ(g_entry.crc, 0x1234);
  EXPECT_EQ(g_entry.dos_time, kStamp);
  EXPECT_EQ(g_entry.time, kSeconds);
  EXPECT_EQ(g_entry.next_header, header_size + 5);
  EXPECT_EQ(a.stream()->tell(), static_cast<int64_t>(header_size));  // at the data

  auto end = read_at(a.stream(), g_entry.next_header);
  EXPECT_FALSE(end.entry);
  EXPECT_FALSE(end.broken);
}

TEST_F(HeaderReader, Level0WithoutCrcReadsAsLevelMinusOne) {
  Fields f;
  Bytes bytes = test::level0("NOCRC.TXT", f, false);
  // 21 fixed bytes, the name length and nine name bytes, with no CRC behind them. The level byte
  // still says 0, so the -1 expected below can come only from the size leaving no room for a CRC.
  ASSERT_EQ(bytes.size(), 22u + 9u);
  ArchiveFile a(bytes);
  auto r = read_at(a.stream(), 0);
  ASSERT_TRUE(r.entry);
  EXPECT_EQ(g_entry.level, -1);
  EXPECT_EQ(r.path, "NOCRC.TXT");
}

TEST_F(HeaderReader, DoubleByteCharacterWithBackslashSecondByteStaysWhole) {
  Fields f;
  // The name has two bytes 0x5C: the first is a separator, the second belongs to the character
  // begun by 0x95. Splitting at both would leave ".TXT" as the base name.
  ArchiveFile a(test::level0("D\\\x95\x5C.TXT", f));
  auto r = read_at(a.stream(), 0);
  ASSERT_TRUE(r.entry);
  EXPECT_EQ(r.path, "D/\x95\x5C.TXT");
  EXPECT_EQ(r.name, "\x95\x5C.TXT");
}

TEST_F(HeaderReader, Level1DirectoryHeaderCountsInThePackedFieldOnly) {
  Fields f;
  f.packed = 7;
  f.original = 9;
  f.stamp = kStamp;
  Bytes first = test::level1("FILE.TXT", {test::dir_ext("DIR\xFFSUB\xFF"), test::crc_ext()}, f);
  Bytes bytes = with_data(first, 7);
  Fields g;
  append(bytes, test::level1("NEXT", {}, g));
  ArchiveFile a(bytes);

  auto r = read_at(a.stream(), 0);
  ASSERT_TRUE(r.entry);
  EXPECT_FALSE(r.broken);
  EXPECT_EQ(r.path, "DIR/SUB/FILE.TXT");
  EXPECT_EQ(r.name, "FILE.TXT");
  EXPECT_EQ(g_entry.level, 1);
  EXPECT_EQ(g_entry.packed_size, 7u);
  // The base header is 27 bytes plus the 8 of the name. The directory header adds 11 and the CRC
  // header 5, so the stored field is 7 + 16 = 23, while packed_size is the 7 bytes of real data.
  EXPECT_EQ(g_entry.stored_packed_size, 7u + (first.size() - (8 + 27)));
  EXPECT_EQ(g_entry.header_size, first.size());
  EXPECT_EQ(g_entry.next_header, first.size() + 7);
  EXPECT_EQ(g_entry.time, kSeconds);
  EXPECT_GE(g_entry.header_crc_field, 0);

  auto next = read_at(a.stream(), g_entry.next_header);
  ASSERT_TRUE(next.entry);
  EXPECT_EQ(next.path, "NEXT");
}

TEST_F(HeaderReader, Level1WithoutCrcHeaderIsAcceptedUnchecked) {
  Fields f;
  // Without a type-0x00 header the helper has no CRC to fill in, and the reader shows that by a
  // negative header_crc_field. The attribute 0x23 replacing the default 0x20 proves the chain was
  // still read.
  ArchiveFile a(test::level1("PLAIN.TXT", {test::attribute_ext(0x23)}, f));
  auto r = read_at(a.stream(), 0);
  ASSERT_TRUE(r.entry);
  EXPECT_EQ(g_entry.attribute, 0x23);
  EXPECT_LT(g_entry.header_crc_field, 0);
}

TEST_F(HeaderReader, Level2EveryExtendedType) {
  Fields f;
  f.packed = 3;
  f.original = 4;
  f.stamp = 0x7FFFFFF0;  // seconds at level 2
  f.attribute = 0x20;
  // Names and attributes come twice to show that the later one wins, and the unknown type 0x7E
  // must be stepped over by its size. The directory stands between the names, yet the path still
  // joins it with the last name.
  Bytes bytes = test::level2({test::name_ext("OLD.TXT"), {0x7E, test::text_bytes("skipped")},
                              test::dir_ext("A\xFF" "B\\"), test::name_ext("NEW.TXT"),
                              test::attribute_ext(0x01), test::attribute_ext(0x03), test::crc_ext()},
                             f);
  ArchiveFile a(with_data(bytes, 3));
  auto r = read_at(a.stream(), 0);
  ASSERT_TRUE(r.entry) << r.broken;
  EXPECT_EQ(r.path, "A/B/NEW.TXT");  // the last name counts
  EXPECT_EQ(r.name, "NEW.TXT");
  EXPECT_EQ(g_entry.attribute, 0x03);
  EXPECT_EQ(g_entry.level, 2);
  EXPECT_EQ(g_entry.time, 0x7FFFFFF0);
  EXPECT_EQ(g_entry.header_size, bytes.size());
  EXPECT_EQ(g_entry.packed_size, 3u);
  EXPECT_EQ(g_entry.next_header, bytes.size() + 3);
}

TEST_F(HeaderReader, AttributeHeaderCountsOnlyUnderTheDosSystem) {
  Fields f;
  f.os = 'U';
  f.attribute = 0x20;
  // Under the default 'M' the attribute header would replace the value, as in the test before.
  // With 'U' the 0x20 of the fixed part must stand.
  ArchiveFile a(test::level2({test::name_ext("X"), test::attribute_ext(0x07), test::crc_ext()}, f));
  auto r = read_at(a.stream(), 0);
  ASSERT_TRUE(r.entry);
  EXPECT_EQ(g_entry.attribute, 0x20);
}

TEST_F(HeaderReader, Level2WithoutNameGetsAnEmptyBaseNameNotThePreviousOne) {
  Fields f;
  Bytes bytes = test::level2({test::name_ext("FIRST.TXT"), test::crc_ext()}, f);
  const uint32_t second_at = static_cast<uint32_t>(bytes.size());
  append(bytes, test::level2({test::dir_ext("D\xFF"), test::crc_ext()}, f));
  ArchiveFile a(bytes);
  // This read is needed although its result is not examined further: it leaves the first entry's
  // traces in the global state, from which a stale FIRST.TXT could reach the nameless second
  // entry.
  ASSERT_TRUE(read_at(a.stream(), 0).entry);
  auto r = read_at(a.stream(), second_at);
  ASSERT_TRUE(r.entry);
  EXPECT_EQ(r.path, "D/");
  EXPECT_EQ(r.name, "");
}

TEST_F(HeaderReader, EndOfArchiveCases) {
  Fields f;
  Bytes good = test::level0("A", f);
  // A name of four bytes makes the size byte 0x1A; with a wrong checksum it
  // reads as the end-of-file byte it might be.
  Bytes bad_sum_eof = test::level0("ABCD", f);
  ASSERT_EQ(bad_sum_eof[0], 0x1A);
  bad_sum_eof[1] = static_cast<uint8_t>(bad_sum_eof[1] + 1);
  Bytes unknown_level_eof = good;
  unknown_level_eof[0] = 0x1A;
  // Byte 20 is the level. An unknown level behind the size byte 0x1A is the end of the archive,
  // while behind 0x1E, as in the broken cases below, it is an error.
  unknown_level_eof[20] = 7;
  Bytes small_size = good;
  // One below 20, the size byte of a level-0 header with an empty name and no CRC.
  small_size[0] = 19;
  const Bytes cases[] = {
      {},                                // empty file
      {0},                               // the end byte
      Bytes(good.begin(), good.begin() + 21 - 1),  // a truncated start
      bad_sum_eof,
      unknown_level_eof,
      small_size,
  };
  for (const Bytes& bytes : cases) {
    ArchiveFile a(bytes);
    auto r = read_at(a.stream(), 0);
    EXPECT_FALSE(r.entry) << bytes.size();
    EXPECT_FALSE(r.broken) << bytes.size();
  }
}

// Each mutation of a good header that the reader must refuse.
TEST_F(HeaderReader, BrokenHeadersSetTheFlag) {
  Fields f;
  f.packed = 2;
  const Bytes l0 = test::level0("NAME.TXT", f);
  const Bytes l1 = test::level1("NAME.TXT", {test::dir_ext("D\xFF"), test::crc_ext()}, f);
  const Bytes l2 = test::level2({test::name_ext("NAME.TXT"), test::crc_ext()}, f);

  // Works on a copy, so the good headers stay intact for the other cases. It does not renew the
  // checksum or CRC; cases that must get past those checks renew them themselves.
  auto mutate = [](Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
  };
  auto set16 = [](Bytes b, size_t at, uint16_t value) {
    b[at] = static_cast<uint8_t>(value);
    b[at + 1] = static_cast<uint8_t>(value >> 8);
    return b;
  };
  auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); };
  // A level-2 header whose chain claims more than the header holds; the
  // header CRC is made right so that only the size is wrong.
  Bytes chain_past_end = test::level2({test::crc_ext(), test::name_ext("NAME.TXT")}, f);
  // The name header would end two bytes past the header, its next size
  // field lying beyond the bytes read.
  chain_past_end = set16(chain_past_end, 24 + 5, static_cast<uint16_t>(chain_past_end.size() - 29));
  // The header is 42 bytes long, and the name header's size at offset 29 is now 13 instead of 11,
  // so it would end at 44. The CRC header stands first in this chain, so the helper finds it
  // before meeting the wrong size.
  test::fill_header_crc(chain_past_end, 24);
  Bytes ext_too_small_2 = test::level2({test::name_ext("N"), test::crc_ext()}, f);
  // Offset 24 holds the first extended size. A size counts the type byte and the two-byte size
  // that follows the data, so 3 is the least possible.
  ext_too_small_2 = set16(ext_too_small_2, 24, 2);
  // (Level-1 names of other than four bytes: a size byte of 0x1A with a bad
  // checksum would read as the end instead.)
  auto with_first_size = [&](uint16_t size) {
    Bytes b = test::level1("NN", {test::crc_ext()}, f);
    // The size byte is the base header's length less two, here 27, which is also the offset of the
    // first extended size field.
    b = set16(b, b[0], size);  // inside the summed base header
    b[1] = test::base_sum(b);
    return b;
  };
  Bytes level1_past_buffer = with_first_size(4095);
  // Supplies all the bytes the size announces, so that the buffer limit is what refuses the header
  // and not an early end of the file.
  level1_past_buffer.resize(level1_past_buffer.size() + 4095, 0x41);
  Bytes level1_ext_cut = test::level1("N", {test::dir_ext("LONG\xFF"), test::crc_ext()}, f);
  // Of the 13 extended bytes the directory header's 8 remain, but only 2 of the CRC header's 5.
  level1_ext_cut.resize(level1_ext_cut.size() - 3);
  Bytes level1_ext_size_1 = with_first_size(1);
  Bytes packed_too_small = test::level1("N", {test::dir_ext("DIR\xFF"), test::crc_ext()}, Fields{});
  packed_too_small = set16(packed_too_small, 7, 1);  // counts less than its own extended headers
  packed_too_small[9] = packed_too_small[10] = 0;
  // The checksum comes before the CRC because the CRC also covers the checksum byte. The CRC's own
  // bytes lie behind the summed base header, so filling them leaves the sum right.
  packed_too_small[1] = test::base_sum(packed_too_small);
  test::fill_header_crc(packed_too_small, packed_too_small[0]);
  Bytes name_past_base = l0;
  // Byte 21 is the name length. The name has 8 bytes, and with the checksum renewed only the false
  // length is left to refuse.
  name_past_base[21] = 200;
  name_past_base[1] = test::base_sum(name_past_base);
  // Level 2 must have a header CRC, whereas a level-1 header without one is accepted.
  Bytes no_crc_header = test::level2({test::name_ext("NAME.TXT")}, f);
  Bytes short_crc_header = test::level2({test::name_ext("N"), {0x00, Bytes{0}}}, f);

  struct Case {
    const char* what;
    Bytes bytes;
  };
  // The level-1 CRC case flips a bit in the high CRC byte, just before the closing zero size and
  // outside the checksum. At level 2, byte 10 is the top of the packed size, and with no checksum
  // there only the CRC can notice. 25 is one short of the smallest level-2 header, 24 fixed bytes
  // and one size field.
  const Case cases[] = {
      {"level-0 checksum", mutate(l0, 1, static_cast<uint8_t>(l0[1] + 1))},
      {"level-1 checksum", mutate(l1, 1, static_cast<uint8_t>(l1[1] + 1))},
      {"unknown level", mutate(l0, 20, 3)},
      {"level-1 header CRC", mutate(l1, l1.size() - 3, static_cast<uint8_t>(l1[l1.size() - 3] ^ 1))},
      {"level-2 header CRC", mutate(l2, 10, 0x55)},
      {"level-0 remaining bytes missing", cut(l0, l0.size() - 1)},
      {"level-2 remaining bytes missing", cut(l2, l2.size() - 1)},
      {"level-2 size beyond the buffer", set16(l2, 0, 4097)},
      {"level-2 size below 26", set16(l2, 0, 25)},
      {"level-2 extended size below 3", ext_too_small_2},
      {"level-2 chain past the bytes read", chain_past_end},
      {"level-2 without header CRC", no_crc_header},
      {"header-CRC header too short", short_crc_header},
      {"level-1 extended header past the buffer", level1_past_buffer},
      {"level-1 extended header cut short", level1_ext_cut},
      {"level-1 extended size below 3", level1_ext_size_1},
      {"level-1 packed field below its extended headers", packed_too_small},
      {"name past the base header", name_past_base},
  };
  for (const Case& c : cases) {
    // Whatever an earlier header left in the buffer must not decide.
    std::memset(g_header_buffer, 0, sizeof g_header_buffer);
    ArchiveFile a(c.bytes);
    auto r = read_at(a.stream(), 0);
    EXPECT_FALSE(r.entry) << c.what;
    EXPECT_TRUE(r.broken) << c.what;
  }
}

TEST_F(HeaderReader, FirstHeaderIsFoundBehindJunkAndStubs) {
  Fields f;
  const Bytes header = test::level0("REAL.TXT", f);
  struct Case {
    const char* what;
    std::string prefix;
  };
  // A method begins two bytes into its header, so a dash at offset 0 cannot belong to one. The
  // last prefix has a complete method name, yet the bytes around it make no valid header and the
  // search must go on.
  const Case cases[] = {
      {"none", ""},
      {"stray dashes", "MZ-x-y--ab-c-d-e-----z"},
      {"dash at the very start", "-abc-rest"},
      {"method-like junk", "xx-qz5-yyyyyyyyyyyyyyyyyyyyyyyy"},
  };
  for (const Case& c : cases) {
    Bytes bytes = test::text_bytes(c.prefix);
    append(bytes, header);
    ArchiveFile a(bytes);
    const uint32_t at = find_first_header(a.stream());
    EXPECT_EQ(at, c.prefix.size()) << c.what;
    EXPECT_EQ(g_entry.next_header, c.prefix.size()) << c.what;
    auto r = read_at(a.stream(), at);
    EXPECT_EQ(r.path, "REAL.TXT") << c.what;
  }
}

TEST_F(HeaderReader, FileWithoutHeaderHasNoEntries) {
  for (const std::string& text : {std::string(), std::string("plain text -- with -dashes- only")}) {
    ArchiveFile a(test::text_bytes(text));
    // With no header to find, the search gives the file's length, so the read that follows starts
    // at the end of the file and reports a plain end instead of a broken header.
    EXPECT_EQ(find_first_header(a.stream()), text.size());
    auto r = read_at(a.stream(), g_entry.next_header);
    EXPECT_FALSE(r.entry);
    EXPECT_FALSE(r.broken);
  }
}

}  // namespace
}  // namespace qz

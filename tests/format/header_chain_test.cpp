// The walk from header to header always moves forward: a data size that
// would carry the next header's position past the 32-bit offsets (and so
// wrap it back onto an earlier header, looping for ever) is a broken
// header at every level, while the largest sizes that still fit are read.
#include <gtest/gtest.h>

#include <cstring>

#include "format/entry_header.h"
#include "header_bytes.h"

namespace qz {
namespace {

using test::ArchiveFile;
using test::Bytes;
using test::Fields;

void set32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The header with its packed field set so that the next header would lie
// at `next` (modulo 2^32) counted from the end of the header.
Bytes pointing_to(Bytes h, int level, uint64_t next_after_header) {
  const size_t base = h[0] + 2u;
  const uint64_t extended = level == 1 ? h.size() - base : 0;
  set32(h, 7, static_cast<uint32_t>(next_after_header + extended));
  if (level < 2) h[1] = test::base_sum(h);
  if (level == 1) test::fill_header_crc(h, base - 2);
  if (level == 2) test::fill_header_crc(h, 24);
  return h;
}

TEST(HeaderChain, SizeWrappingBackToAnEarlierHeaderIsBroken) {
  Fields f;
  f.method = "-qz0-";
  const Bytes headers[] = {test::level0("LOOP", f), test::level1("LOOP", {test::dir_ext("D\xFF"), test::crc_ext()}, f),
                           test::level2({test::name_ext("LOOP"), test::crc_ext()}, f)};
  for (int level = 0; level <= 2; ++level) {
    SCOPED_TRACE(level);
    const Bytes& h = headers[level];
    // Back to offset 0: the header itself again.
    const uint64_t to_start = (uint64_t{1} << 32) - h.size();
    ArchiveFile wraps(pointing_to(h, level, to_start));
    auto r = test::read_at(wraps.stream(), 0);
    EXPECT_FALSE(r.entry);
    EXPECT_TRUE(r.broken);

    // The last position the offsets can hold is still a position: the
    // entry is read (its data then runs past the file, which the
    // extractor meets as a read error).
    ArchiveFile fits(pointing_to(h, level, UINT32_MAX - h.size()));
    r = test::read_at(fits.stream(), 0);
    EXPECT_TRUE(r.entry);
    EXPECT_FALSE(r.broken);
    EXPECT_EQ(g_entry.next_header, UINT32_MAX);
  }
}

}  // namespace
}  // namespace qz

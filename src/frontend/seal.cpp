// The seal test of T: a trailer proving the archive untouched.
#include <cstring>
#include <vector>

#include "codec/crc16.h"
#include "frontend/driver.h"
#include "frontend/seal.h"
#include "platform/stream.h"
#include "shared/messages.h"

namespace qz {

bool check_seal(platform::Stream* archive) {
  if (archive == nullptr || !archive->seek(0, 2)) return false;
  int64_t size = archive->tell();
  // An archive shorter than the tail the test reads carries no seal.
  if (size < static_cast<int64_t>(kSealTail)) return false;
  uint8_t tail[kSealTail];
  if (!archive->seek(size - static_cast<int64_t>(kSealTail), 0)) return false;
  if (archive->read(tail, kSealTail) != kSealTail) return false;

  size_t meaningful_in_tail = kSealTail;
  while (meaningful_in_tail > 0 && is_padding_byte(tail[meaningful_in_tail - 1])) --meaningful_in_tail;
  if (meaningful_in_tail < sizeof kSealMark) return false;
  if (std::memcmp(tail + meaningful_in_tail - sizeof kSealMark, kSealMark, sizeof kSealMark) != 0) {
    return false;
  }
  int64_t meaningful = size - static_cast<int64_t>(kSealTail - meaningful_in_tail);

  // One pass over the file, the four registers carried from block to block.
  codec::Crc16 crcs[4];
  for (int i = 0; i < 4; ++i) {
    crcs[i].make_table(kSealPolynomials[i]);
    crcs[i].reset();
  }
  if (!archive->seek(0, 0)) return false;
  std::vector<uint8_t> block(kSealBlock);
  int64_t left = meaningful;
  while (left > 0) {
    size_t want = left < static_cast<int64_t>(kSealBlock) ? static_cast<size_t>(left) : kSealBlock;
    size_t got = archive->read(block.data(), want);
    if (got == 0) break;
    for (codec::Crc16& crc : crcs) crc.update(block.data(), got);
    left -= static_cast<int64_t>(got);
  }
  for (const codec::Crc16& crc : crcs) {
    if (crc.value() != kSealExpected) return false;
  }
  platform::std_err().print("%s", msg::seal_notice);
  return true;
}

bool ends_cleanly(platform::Stream* archive, uint32_t end_mark) {
  if (archive == nullptr || !archive->seek(0, 2)) return true;
  const int64_t size = archive->tell();
  if (size <= static_cast<int64_t>(end_mark) || !archive->seek(end_mark, 0)) return true;
  // Where the last byte that is not padding ends.
  int64_t meaningful_end = end_mark;
  std::vector<uint8_t> block(kSealBlock);
  for (int64_t at = end_mark; at < size;) {
    const size_t got = archive->read(block.data(), block.size());
    if (got == 0) break;
    for (size_t i = 0; i < got; ++i) {
      if (!is_padding_byte(block[i])) meaningful_end = at + static_cast<int64_t>(i) + 1;
    }
    at += static_cast<int64_t>(got);
  }
  if (meaningful_end == end_mark) return true;  // padding only
  // A seal's trailer: within the tail, ending in the mark, the way
  // check_seal finds it.
  const int64_t tail_start = size > static_cast<int64_t>(kSealTail) ? size - static_cast<int64_t>(kSealTail) : 0;
  if (end_mark < tail_start || meaningful_end - end_mark < static_cast<int64_t>(sizeof kSealMark)) return false;
  std::vector<uint8_t> ending(sizeof kSealMark);
  if (!archive->seek(meaningful_end - static_cast<int64_t>(sizeof kSealMark), 0) ||
      archive->read(ending.data(), ending.size()) != ending.size()) {
    return false;
  }
  return std::memcmp(ending.data(), kSealMark, sizeof kSealMark) == 0;
}

}  // namespace qz

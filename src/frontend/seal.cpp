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
  while (meaningful_in_tail > 0 &&
         (tail[meaningful_in_tail - 1] == 0x00 || tail[meaningful_in_tail - 1] == 0x1A)) {
    --meaningful_in_tail;
  }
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

}  // namespace qz

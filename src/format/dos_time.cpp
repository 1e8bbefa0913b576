// The two time forms of a header: the DOS packed stamp of levels 0 and 1
// (time word low, date word high, in local time) and the seconds since 1970
// that level 2 stores and every other part of the program uses.
#include "format/entry_header.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/stream.h"

namespace qz {
namespace {

constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = kFirstDosYear + 127;  // seven bits of years

// The first and the last moment a stamp can hold.
constexpr uint32_t kFirstStamp = (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
constexpr uint32_t kLastStamp = static_cast<uint32_t>(127u << 9 | 12u << 5 | 31u) << 16 |
                                (23u << 11 | 59u << 5 | 29u);  // 2107-12-31 23:59:58

}  // namespace

int32_t dos_time_to_time(uint32_t dos_time) {
  const uint32_t time_word = dos_time & 0xFFFF;
  const uint32_t date_word = dos_time >> 16;
  platform::LocalTime local;
  local.second = static_cast<int>(time_word & 0x1F) * 2;
  local.minute = static_cast<int>((time_word >> 5) & 0x3F);
  local.hour = static_cast<int>(time_word >> 11);
  local.day = static_cast<int>(date_word & 0x1F);
  local.month = static_cast<int>((date_word >> 5) & 0x0F);
  local.year = kFirstDosYear + static_cast<int>(date_word >> 9);
  return platform::from_local_time(local);
}

// A moment outside 1980 to 2107 cannot be cut into the bit fields without
// turning into some unrelated date, so it is clamped to the nearest stamp.
uint32_t time_to_dos_time(int32_t time) {
  platform::LocalTime local;
  platform::to_local_time(time, local);
  if (local.year < kFirstDosYear) return kFirstStamp;
  if (local.year > kLastDosYear) return kLastStamp;
  const uint32_t time_word = static_cast<uint32_t>(local.second / 2 & 0x1F) |
                             static_cast<uint32_t>(local.minute & 0x3F) << 5 |
                             static_cast<uint32_t>(local.hour & 0x1F) << 11;
  const uint32_t date_word = static_cast<uint32_t>(local.day & 0x1F) |
                             static_cast<uint32_t>(local.month & 0x0F) << 5 |
                             static_cast<uint32_t>((local.year - kFirstDosYear) & 0x7F) << 9;
  return date_word << 16 | time_word;
}

int32_t get_file_time(platform::Stream* stream) {
  return dos_time_to_time(platform::get_handle_dos_time(stream->handle()));
}

// The buffered bytes go first: a write after the time is set would give the
// file the time of that write.
void set_file_time(platform::Stream* stream, int32_t time) {
  const uint32_t stamp = time_to_dos_time(time);
  stream->flush();
  platform::set_handle_dos_time(stream->handle(), stamp);
}

}  // namespace qz

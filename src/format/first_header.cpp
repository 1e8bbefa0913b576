// Finding the first header of an archive, also behind a self-extracting
// stub or any other leading data.
#include <cstdlib>

#include "format/entry_header.h"
#include "platform/stream.h"

namespace qz {

// The first '-' that is followed four bytes later by another '-' and that
// starts a header the reader accepts marks the archive's start; the header
// begins two bytes before it, where the method identifier sits at offset 2.
uint32_t find_first_header(platform::Stream* input) {
  EntryHeader& e = g_entry;
  uint32_t p = 0;
  for (;;) {
    const int c = input->get();
    if (c < 0) {
      e.next_header = p;
      return p;
    }
    ++p;
    if (c != '-') continue;
    uint8_t four[4];
    // A '-' in the first two bytes cannot be at offset 2 of a header.
    if (input->read(four, sizeof four) == sizeof four && four[3] == '-' && p >= 3) {
      const uint32_t candidate = p - 3;
      e.next_header = candidate;
      bool ignored = false;  // a failed trial is no error
      char* path = read_header(input, ignored);
      if (path != nullptr) {
        std::free(path);
        e.path = nullptr;
        e.name = nullptr;
        e.next_header = candidate;
        return candidate;
      }
    }
    input->seek(p, 0);
  }
}

}  // namespace qz

// Reading entry headers out of arbitrary bytes: the search for the first
// header (behind any leading data) and then every header in turn, as the
// driver walks an archive, until the end or a broken header.
#include <cstdlib>

#include "format/entry_header.h"
#include "fuzz_support.h"
#include "fuzz_target.h"
#include "platform/stream.h"

QZ_FUZZ_TARGET(fuzz_header) {
  qz::fuzz::use_throwing_fatal_handler();
  qz::g_entry = qz::EntryHeader{};
  qz::platform::Stream* input = qz::platform::memory_stream(data, size);
  try {
    qz::find_first_header(input);
    bool broken = false;
    while (char* path = qz::read_header(input, broken)) {
      qz::g_entry.path = nullptr;
      qz::g_entry.name = nullptr;
      std::free(path);
    }
  } catch (const qz::fuzz::FatalEnd&) {
    // Out of memory is the only fatal error the reader may raise.
  }
  qz::platform::close_stream(input);
  return 0;
}

// Making a self-extracting archive: the stub, then every entry.
#include "ops/self_extractor.h"

#include <cstring>
#include <string>

#include "codec/engine.h"
#include "format/builtin_block.h"
#include "format/entry_header.h"
#include "format/little_endian.h"
#include "format/stub_block.h"
#include "ops/archive_time.h"
#include "ops/ask.h"
#include "ops/extract.h"
#include "ops/progress.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "select/names.h"
#include "shared/messages.h"
#include "shared/run_state.h"
#include "shared/services.h"
#include "shared/settings.h"

namespace qz {
namespace {

// A DOS name holds at most eight characters before its extension, which
// is also what the stub's 13-byte name field can take with ".EXE".
constexpr size_t kMaxBaseName = 8;

// The executable header: the loader loads exactly header and image (three
// full pages and a partial one), CS:IP and SS:SP put the image at offset
// 0x100 of the program segment, and the minimum allocation gives the stub
// its whole 64 KB segment.
void make_stub_header(uint8_t* h, bool full) {
  std::memset(h, 0, kStubHeaderSize);
  h[0] = 'M';
  h[1] = 'Z';
  write_le16(h + 2, full ? kStubLastPageFull : kStubLastPageSmall);
  write_le16(h + 4, 4);                 // pages
  write_le16(h + 6, 0);                 // relocation entries
  write_le16(h + 8, 2);                 // header paragraphs
  write_le16(h + 10, 0x1000);           // minimum extra paragraphs
  write_le16(h + 12, 0xFFFF);           // maximum extra paragraphs
  write_le16(h + 14, 0xFFF0);           // SS
  write_le16(h + 16, 0x0100);           // SP
  write_le16(h + 18, 0);                // checksum
  write_le16(h + 20, 0x0100);           // IP
  write_le16(h + 22, 0xFFF0);           // CS
  write_le16(h + 24, 0x001C);           // relocation table
}

}  // namespace

void begin_self_extractor() {
  // The executable is named after the archive: its base name up to the
  // first '.', plus ".EXE".  The name must fit the stub's 13-byte field and
  // be a DOS name, so a longer base name is cut to eight characters.
  std::string base = base_name(g_run.hold_path.c_str());
  size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  if (base.size() > kMaxBaseName) {
    // The cut never splits a double-byte character.
    size_t keep = 0;
    while (keep < kMaxBaseName) {
      const auto step = static_cast<size_t>(char_length(base.c_str() + keep));
      if (keep + step > kMaxBaseName) break;
      keep += step;
    }
    base.resize(keep);
  }
  // A DOS program's name is upper case, like the names the stub writes.
  change_name_case(base.data(), false);
  g_run.hold_path = base + msg::exe_extension;

  decode_block(nullptr, kStubBlock);
  uint8_t* image = codec::the_engine().work_area();
  const bool full = g_settings.with_paths != 0;
  if (!full) {
    image[kStubVariantAt] = 'S';
    for (size_t at : kStubDirectoryCallsAt) {
      // a jump over the next byte: the call does nothing
      std::memcpy(image + at, kStubSkipCall, sizeof kStubSkipCall);
    }
    write_le16(image + kStubFirstHeaderAt, kStubHeaderSize + kStubSmallSize);
  }
  std::memset(image + kStubNameAt, 0, kStubNameField);
  std::memcpy(image + kStubNameAt, g_run.hold_path.c_str(), g_run.hold_path.size());

  uint8_t header[kStubHeaderSize];
  make_stub_header(header, full);
  g_run.build_stream->write(header, sizeof header);
  g_run.build_stream->write(image, full ? kStubFullSize : kStubSmallSize);
}

int add_to_self_extractor(EntryHeader& e) {
  if (g_settings.with_paths == 0 && e.name != e.path) {
    std::memmove(e.path, e.name, std::strlen(e.name) + 1);
    e.name = e.path;
  }
  list_file(e, msg::sfx_verb);

  // The stub reads stored, "-qz4-" and "-qz5-" data only.
  char digit = e.method[3];
  e.method[3] = ' ';
  bool accepted = std::memcmp(e.method, "-qz -", 5) == 0 && digit != 0 &&
                  std::strchr("045", digit) != nullptr;
  e.method[3] = digit;
  if (!accepted) {
    platform::std_err().print(msg::sfx_bad_method, msg::unknown_method);
    return 0;
  }
  // A path that a level-0 header cannot hold (a long path from a level-2
  // header) leaves this entry out instead of ending the whole run.
  if (!header_fits(e.path, e.name, 0)) {
    platform::std_err().print(msg::sfx_bad_method, msg::sfx_name_too_long);
    return 0;
  }
  e.level = 0;
  note_entry_time(e);
  build_header(e);
  write_header(e, g_run.build_stream);
  copy_data(g_run.archive_stream, g_run.build_stream, e.packed_size, false);
  platform::std_err().print("\n");
  return 1;
}

void finish_self_extractor(const char* selection_or_null) {
  platform::close_stream(g_run.archive_stream);
  g_run.archive_stream = nullptr;

  std::string target = selection_or_null != nullptr ? selection_or_null : "";
  target += base_name(g_run.hold_path.c_str());
  g_settings.archive_name = target;
  g_run.hold_path = target;

  // With no entry written nothing is made, so there is nothing to ask.
  if (g_run.changed_count == 0) return;
  int attributes = platform::get_attributes(target.c_str());
  if (attributes < 0) return;
  char answer = 'Y';
  if (g_settings.no_query == 0) {
    platform::std_err().print(msg::sfx_exists_format, target.c_str(), msg::already_exists,
                              msg::overwrite_question);
    answer = ask_yes_no();
  }
  if (answer != 'Y') {
    platform::close_stream(g_run.build_stream);
    g_run.build_stream = nullptr;
    platform::remove_file(g_run.build_path.c_str());
    return;
  }
  // The existing program is replaced by the commit's atomic rename, so it
  // survives a failure before then; one that cannot be replaced stops here.
  if ((attributes & (platform::kAttrReadOnly | platform::kAttrDirectory)) != 0) {
    fatal_error(Fatal::read_only, target.c_str());
  }
}

}  // namespace qz

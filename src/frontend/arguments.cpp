// Classifying the command line, response files and the default options.
#include "frontend/arguments.h"

#include <cstdint>
#include <cstring>

#include "format/entry_header.h"
#include "frontend/command_table.h"
#include "frontend/option_table.h"
#include "frontend/usage.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "select/file_args.h"
#include "select/names.h"
#include "shared/services.h"
#include "shared/settings.h"

namespace qz {
namespace {

// A list name cannot be longer than the buffer it lives in; the rest of an
// over-long name is read and dropped so that it cannot become a second name.
constexpr size_t kListNameLimit = kHeaderBufferSize - 1;

char* next_default_token(ArgumentSources& s) {
  std::string& text = s.default_options;
  while (s.default_at < text.size() && static_cast<uint8_t>(text[s.default_at]) <= 32) ++s.default_at;
  if (s.default_at >= text.size()) {
    s.default_open = false;
    return nullptr;
  }
  size_t start = s.default_at;
  while (s.default_at < text.size() && static_cast<uint8_t>(text[s.default_at]) > 32) ++s.default_at;
  if (s.default_at < text.size()) text[s.default_at++] = '\0';  // cut out in place
  return &text[start];
}

void take_file_argument(char* token) {
  convert_separators(token, '/');
  size_t n = std::strlen(token);
  char last = token[n - 1];
  if (last == '/' || last == ':') {
    g_settings.base_dir = std::strcmp(token, "./") == 0 ? "" : duplicate_text(token);
    return;
  }
  add_file_arg(token, g_settings.base_dir);
  if (g_settings.arg_state < INT16_MAX) ++g_settings.arg_state;
}

// While no command has been seen: a one-letter command takes effect and
// returns true.  Anything else makes the command L and returns false, so the
// same token goes on to be the archive name.
bool take_command(const char* token) {
  char letter = static_cast<char>(ascii_upper(static_cast<uint8_t>(token[0])));
  const CommandEntry* entry = token[1] == '\0' ? find_command(letter) : nullptr;
  if (entry == nullptr) {
    g_settings.command = 'L';
    g_settings.changes_archive = false;
    g_settings.arg_state = -1;
    return false;
  }
  g_settings.command = letter;
  g_settings.changes_archive = entry->changes_archive;
  if (letter == 'X') {
    g_settings.command = 'E';
    g_settings.no_query = 1;
    g_settings.with_paths = 1;
  }
  g_settings.arg_state = -1;
  return true;
}

}  // namespace

char* read_list_name(platform::Stream* stream) {
  char* name = reinterpret_cast<char*>(g_header_buffer);
  int c;
  do {
    c = stream->read_char();
  } while (c >= 0 && c <= 32);
  if (c < 0) {
    platform::close_stream(stream);
    return nullptr;
  }
  size_t n = 0;
  while (c > 32) {
    if (n < kListNameLimit) name[n++] = static_cast<char>(c);
    c = stream->read_char();
  }
  name[n] = '\0';
  return name;
}

char* next_token(ArgumentSources& s) {
  s.from_command_line = false;
  if (s.default_open) {
    if (char* token = next_default_token(s)) return token;
  }
  if (s.response != nullptr) {
    if (char* token = read_list_name(s.response)) {
      g_settings.names_from_list = true;
      return token;
    }
    s.response = nullptr;  // read_list_name closed it
  }
  if (s.next_arg < s.argc) {
    s.from_command_line = true;
    return s.argv[s.next_arg++];
  }
  if (s.redirected != nullptr) {
    if (char* token = read_list_name(s.redirected)) return token;
    s.redirected = nullptr;
  }
  return nullptr;
}

void classify_token(char* token, ArgumentSources& sources) {
  // An empty argument (possible on this platform, never on the one the
  // command syntax comes from) is nothing at all.
  if (token[0] == '\0') return;
  Settings& s = g_settings;
  bool switch_prefix = token[0] == s.switch_char && s.switch_char != '-';
  bool dash_prefix = token[0] == '-' && s.plain_prefixes != 2;
  if (switch_prefix || dash_prefix) {
    // Typed on the command line, these two whole words are the conventional
    // requests; anywhere else they stay option letters.
    if (dash_prefix && sources.from_command_line) {
      if (std::strcmp(token, "--help") == 0) show_help();
      if (std::strcmp(token, "--version") == 0) show_version();
    }
    parse_options(token + 1);
    return;
  }
  if (token[0] == '@' && s.plain_prefixes == 0 && sources.response == nullptr) {
    sources.response = platform::open_stream(token + 1, "rt");
    if (sources.response == nullptr) fatal_error(Fatal::read_error, token + 1);
    return;
  }
  if (s.arg_state == -2 && take_command(token)) return;
  if (s.arg_state == -1) {
    s.archive_name = token;
    s.arg_state = 0;
    return;
  }
  take_file_argument(token);
}

void parse_options(const char* text) {
  Settings& s = g_settings;
  for (;;) {
    char letter = static_cast<char>(ascii_lower(static_cast<uint8_t>(*text)));
    if (letter == '\0') return;
    const OptionEntry* entry = find_option(letter);
    if (entry == nullptr) {
      if (letter == '?') show_usage();
      platform::std_err().print(msg::unknown_option, *text);
      platform::exit_process(2);
    }
    ++text;
    uint8_t& setting = s.*(entry->setting);
    int value = option_value(*text);
    if (value >= 0) {
      setting = static_cast<uint8_t>(value);
      ++text;
    } else if (letter == 'z' && *text != '\0') {
      s.store_mode = 2;
      if (*text == '.') ++text;
      s.store_list.insert(s.store_list.begin(), std::string(text));
      return;
    } else if (letter == 'w' && *text != '\0') {
      s.use_work_dir = 1;
      s.work_dir = text;
      return;
    } else {
      setting = setting == 0 ? 1 : 0;
    }
  }
}

void finish_arguments() {
  Settings& s = g_settings;
  if (s.arg_state == -2) show_usage();
  if (s.arg_state == -1) fatal_error(Fatal::missing_archive_name);
  if (s.arg_state == 0) {
    if (s.command == 'D' || s.names_from_list) fatal_error(Fatal::missing_file_names);
    add_file_arg("+", s.base_dir);  // "+" matches every name
  }
  if (s.old_method != 0) s.header_level = 0;
}

}  // namespace qz

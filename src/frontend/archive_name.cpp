// The archive name: its default extension and the rules applied to it.
#include <cstring>
#include <vector>

#include "frontend/arguments.h"
#include "ops/ask.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "select/names.h"
#include "shared/messages.h"
#include "shared/settings.h"

namespace qz {
namespace {

constexpr const char* kDefaultExtension = ".ECS";

}  // namespace

bool ends_in_default_extension(const std::string& name) {
  const size_t n = std::strlen(kDefaultExtension);
  return name.size() >= n && equal_ignoring_case(name.c_str() + name.size() - n, kDefaultExtension);
}

void apply_archive_name_rules() {
  Settings& s = g_settings;
  std::vector<char> name(s.archive_name.begin(), s.archive_name.end());
  name.push_back('\0');
  convert_separators(name.data(), '/');
  s.archive_name = name.data();

  const char* base = base_name(s.archive_name.c_str());
  const char* dot = std::strchr(base, '.');
  if (dot == nullptr) {
    s.archive_name += kDefaultExtension;
    return;
  }
  // The extension runs from the first '.' of the file name: "arc.b.ecs" has
  // the extension ".b.ecs".
  if (equal_ignoring_case(dot, kDefaultExtension) || !s.changes_archive) return;
  if (s.no_query == 0) {
    platform::std_err().print(msg::extension_question, s.archive_name.c_str());
    if (ask_yes_no() == 'N') platform::exit_process(2);  // nothing touched yet
  }
  s.header_level = 0;
}

}  // namespace qz

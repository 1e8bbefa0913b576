// Running every archive the archive name matches, with their headings.
#include <cstring>
#include <string>
#include <vector>

#include "frontend/command_table.h"
#include "frontend/driver.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "select/file_list.h"
#include "select/names.h"
#include "shared/messages.h"
#include "shared/services.h"
#include "shared/settings.h"

namespace qz {
namespace {

// Read-only, hidden and system files are archives too.
constexpr uint8_t kArchiveSearchMask =
    platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;

}  // namespace

void run_archives() {
  Settings& s = g_settings;
  platform::DirSearch search;
  bool found = search.first(s.archive_name.c_str(), kArchiveSearchMask);
  const CommandEntry* entry = find_command(s.command);
  bool may_create = entry != nullptr && entry->may_create;
  if (!found && !may_create) fatal_error(Fatal::no_archive, s.archive_name.c_str());

  int result = 0;
  if (s.changes_archive) {
    if (s.archive_name.find_first_of("*?") != std::string::npos) {
      fatal_error(Fatal::no_archive, s.archive_name.c_str());
    }
    if (found && (search.found().attribute & platform::kAttrReadOnly) != 0) {
      fatal_error(Fatal::read_only, s.archive_name.c_str());
    }
    result = run_archive();
  } else {
    // The matches are taken first, so that files a run makes (S writes an
    // executable) cannot join the list while it is walked.
    std::vector<std::string> names;
    do {
      names.push_back(search.found().name);
    } while (search.next());
    std::string directory = directory_part(s.archive_name);
    for (const std::string& name : names) {
      s.archive_name = directory + name;
      result |= run_archive();
    }
  }
  if (s.command != 'L' && result != 1) report_unmatched();
}

}  // namespace qz

// The program's start: environment, arguments, then every archive run.
#include "frontend/entry_point.h"

#include "frontend/arguments.h"
#include "frontend/driver.h"
#include "frontend/fatal.h"
#include "ops/progress.h"
#include "platform/console.h"
#include "platform/local_time.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "select/file_args.h"
#include "shared/settings.h"

namespace qz {
namespace {

// The default options: the short name is looked up first, the long one only
// when the short one is not set.
constexpr const char* kDefaultOptionsShort = "QZO";
constexpr const char* kDefaultOptionsLong = "QZOPT";
constexpr const char* kWorkDirVariable = "TMP";

// The first blank- or tab-delimited token of TMP, if any, is the work
// directory.
void take_work_dir() {
  const char* value = platform::get_environment(kWorkDirVariable);
  if (value == nullptr) return;
  while (*value == ' ' || *value == '\t') ++value;
  const char* end = value;
  while (*end != '\0' && *end != ' ' && *end != '\t') ++end;
  if (end == value) return;
  g_settings.work_dir.assign(value, end);
  g_settings.use_work_dir = 1;
}

void start_up(ArgumentSources& sources) {
  install_interrupts();
  install_fatal_handler();
  platform::init_time_zone();
  install_progress();

  Settings& s = g_settings;
  s.switch_char = platform::switch_character();
  s.system_delimiter = s.switch_char != '/' ? '/' : '\\';
  start_file_args();
  s.base_dir = "";
  take_work_dir();

  const char* options = platform::get_environment(kDefaultOptionsShort);
  if (options == nullptr) options = platform::get_environment(kDefaultOptionsLong);
  if (options != nullptr) {
    sources.default_options = options;
    sources.default_open = true;
  }

  // Redirected standard input is a list of names.  Questions still reach
  // the user: the console layer reads keys from the terminal itself.
  if (!is_console(0)) {
    s.names_from_list = true;
    platform::Handle copy = platform::duplicate_handle(0);
    if (copy >= 0) sources.redirected = platform::stream_on_handle(copy, "rt");
  }
  s.output_redirected = !is_console(1);
}

}  // namespace

bool is_console(int handle) { return platform::is_console_handle(handle); }

int run_program(int argc, char** argv) {
  ArgumentSources sources;
  sources.argc = argc;
  sources.argv = argv;
  start_up(sources);

  while (char* token = next_token(sources)) classify_token(token, sources);
  finish_arguments();
  apply_archive_name_rules();

  run_archives();
  // The last of standard output goes out while a failure can still be
  // reported through the fatal path.
  platform::std_out().flush();
  platform::exit_process(g_settings.exit_status);  // exit handlers, flushed streams
}

}  // namespace qz

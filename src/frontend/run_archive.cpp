// One archive run: opening, holding, the entry loop and the commit.
#include <cstdlib>
#include <string>

#include "codec/crc16.h"
#include "format/entry_header.h"
#include "frontend/arguments.h"
#include "frontend/command_table.h"
#include "frontend/commit.h"
#include "frontend/driver.h"
#include "frontend/temporary_names.h"
#include "ops/commands.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "platform/stream.h"
#include "select/file_args.h"
#include "select/names.h"
#include "shared/messages.h"
#include "shared/run_state.h"
#include "shared/services.h"
#include "shared/settings.h"

namespace qz {
namespace {

constexpr size_t kArchiveBuffer = 8192;
constexpr uint16_t kArchiveCrcPolynomial = 0xA001;

// Only "none" and "some" matter to the commit, so the count stops at its top
// instead of wrapping back to "none" (which would throw the new archive
// away, and let M delete files that are in no archive).
void count_changes(int n) {
  uint32_t total = uint32_t{g_run.changed_count} + static_cast<uint32_t>(n > 0 ? n : 0);
  g_run.changed_count = static_cast<uint16_t>(total > 0xFFFF ? 0xFFFF : total);
}

// The archive's directory and the build file's directory, locked before
// any temporary name is touched.
void lock_run_directories(DirLocks& locks) {
  std::vector<std::string> directories{directory_part(g_settings.archive_name)};
  if (g_settings.use_work_dir != 0) {
    std::string work = g_settings.work_dir;
    for (char& c : work) {
      if (c == '\\') c = '/';
    }
    directories.push_back(work.empty() ? std::string("/") : work);
  }
  locks.take(directories);
}

// Makes sure the name can be created, without ever creating over a file.
void check_creatable(const std::string& archive) {
  if (platform::name_kind(archive.c_str()) != platform::NameKind::absent) {
    // The archive is there but could not be opened.
    fatal_error(Fatal::no_archive, archive.c_str());
  }
  platform::Stream* probe = platform::create_stream(archive.c_str(), platform::kAttrArchive);
  if (probe == nullptr) fatal_error(Fatal::cannot_create, archive.c_str());
  platform::close_stream(probe);
  platform::remove_file(archive.c_str());
}

// The entries end at a mark.  When more than padding or a seal follows it,
// a damaged header (a size byte below 20, say) has cut them short: a
// changing command would write an archive without the entries behind it,
// so it stops as on any broken header; T says so.
void check_end_of_entries() {
  RunState& run = g_run;
  Settings& s = g_settings;
  if (run.broken || run.archive_stream == nullptr || !(s.changes_archive || s.command == 'T')) return;
  if (ends_cleanly(run.archive_stream, g_entry.next_header)) return;
  if (s.changes_archive) {
    run.broken = true;
    return;
  }
  platform::std_err().print(msg::data_after_end, printable(s.archive_name.c_str()).c_str());
  s.exit_status = 1;
}

}  // namespace

const char* current_entry_path() { return g_entry.path; }

int run_archive() {
  Settings& s = g_settings;
  RunState& run = g_run;
  codec::running_crc().make_table(kArchiveCrcPolynomial);
  // Every run starts from an empty run state; the streams of the run
  // before were all closed (and cleared) when it ended.
  run = RunState{};
  reset_run_operations();

  DirLocks locks;
  const bool builds = s.changes_archive || s.command == 'S';
  if (builds) lock_run_directories(locks);

  run.hold_path = s.archive_name;
  if (s.changes_archive) hold_old_archive();
  run.archive_stream = platform::open_stream(run.hold_path.c_str(), "rb");
  if (s.changes_archive && run.opened_old_archive && run.archive_stream == nullptr) {
    fatal_error(Fatal::read_error, s.archive_name.c_str());
  }

  if (builds) {
    if (run.archive_stream == nullptr) check_creatable(s.archive_name);
    create_build_file(locks);
  } else if (run.archive_stream != nullptr) {
    run.archive_stream->set_buffer(kArchiveBuffer);
  }

  // The command's row, found by the letter it was given: its set-up may
  // turn A into U and V into L.
  const CommandOps& ops = *find_command(s.command)->ops;
  ops.set_up();

  if (run.archive_stream == nullptr) {
    run.first_header_offset = 0;
    if (!s.changes_archive) fatal_error(Fatal::no_archive, s.archive_name.c_str());
  } else {
    run.first_header_offset = find_first_header(run.archive_stream);
    if (s.command == 'T' && run.first_header_offset != 0 && ends_in_default_extension(s.archive_name)) {
      // An archive of its own name begins with a header: whatever stands
      // before the first one found may be a damaged header, whose entry
      // the test then cannot see.
      platform::std_err().print("%s", msg::prefix_notice);
      s.exit_status = 1;
    }
    if (s.changes_archive) copy_prefix(run.first_header_offset);
  }

  // The entry loop.  S needs the selection of the last entry read.
  const char* last_selection = nullptr;
  while (run.archive_stream != nullptr) {
    char* path = read_header(run.archive_stream, run.broken);
    if (path == nullptr) break;
    const char* selection = select_entry(path);
    last_selection = selection;
    count_changes(ops.each_entry(g_entry, selection));
    g_entry.path = nullptr;
    g_entry.name = nullptr;
    std::free(path);
  }
  check_end_of_entries();

  if (!run.broken) count_changes(ops.after_last(g_entry, last_selection));
  if (s.command == 'T' && check_seal(run.archive_stream)) {
    platform::Stream* archive = run.archive_stream;
    run.archive_stream = nullptr;
    platform::close_stream(archive);
    return 1;
  }
  if (run.broken) fatal_error(Fatal::broken_archive, s.archive_name.c_str());

  if (!s.changes_archive && !(s.command == 'S' && run.build_stream != nullptr)) {
    if (run.archive_stream != nullptr) {
      platform::Stream* archive = run.archive_stream;
      run.archive_stream = nullptr;
      platform::close_stream(archive);
    }
    return 0;
  }
  commit_new_archive(locks);
  // Only now, with the new archive in place and on stable storage, may M
  // delete what it moved into it.
  if (ops.after_commit != nullptr) ops.after_commit();
  return 0;
}

}  // namespace qz

// How a changing run keeps every archive whole.
//
// At every moment, even if the process is killed or the machine loses
// power, the file under archive_name is a complete archive (the old one or
// the new one), and nothing that may be the only copy of an archive is ever
// deleted or truncated:
//
//   hold     hold_path becomes a second hard link to the archive.  The old
//            archive is read through it and never leaves its own name.  Only
//            where the file system has no hard links is the archive renamed
//            to hold_path instead (hold_is_link clear); then a crash can
//            leave it under hold_path alone.  A leftover at hold_path that is just a
//            link to the archive is removed; anything else there is moved
//            aside to a numbered name.
//   build    the new archive is written at build_path, created without
//            following a symbolic link.  A leftover build file there is a
//            dead run's (the directory's lock is ours) and is removed;
//            anything else there, or any leftover in a directory without
//            a lock, is moved aside.
//   commit   the end byte is written and the build file is flushed to stable
//            storage; then one atomic rename puts it over archive_name and
//            the directory is synced.  Only then is the hold link removed,
//            and only then does M delete the files it moved.
//   across   when the rename fails (the build file lies on another file
//            system), the build file is copied into a temporary file beside
//            the archive, synced, and renamed over archive_name; the old
//            archive stays in place until that rename, so the free-space
//            test asks for the whole new size.
//   nothing  when no entry changed, the hold link and the build file are
//   changed  removed and the archive is exactly as it was.
//
// The fatal routine undoes a run from the same state (fatal.cpp).
#include "frontend/commit.h"

#include <string>
#include <vector>

#include "frontend/driver.h"
#include "frontend/fatal.h"
#include "frontend/temporary_names.h"
#include "ops/archive_time.h"
#include "ops/free_space.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/lock.h"
#include "platform/stream.h"
#include "select/names.h"
#include "shared/messages.h"
#include "shared/run_state.h"
#include "shared/services.h"
#include "shared/settings.h"

namespace qz {
namespace {

// The build file's buffer, and the block of the copy across.
constexpr size_t kBuildBuffer = 8192;
constexpr size_t kCopyBlock = 24576;

platform::Stream* try_create_build(const std::string& path, const DirLocks& locks) {
  if (!clear_leftover(path, locks.holds_lock_on(directory_part(path)))) return nullptr;
  return platform::create_stream(path.c_str(), platform::kAttrArchive);
}

void close_or_fail(platform::Stream*& stream, const std::string& name) {
  platform::Stream* open = stream;
  stream = nullptr;
  if (platform::close_stream(open) != 0) {
    platform::remove_file(name.c_str());
    fatal_error(Fatal::write_failure, name.c_str());
  }
}

// The old archive is no longer needed once the new one is in place (or, for
// an unchanged run, it never moved).
void release_hold() {
  RunState& run = g_run;
  if (!g_settings.changes_archive || !run.opened_old_archive) return;
  if (run.hold_is_link) {
    platform::remove_file(run.hold_path.c_str());
  } else if (g_run.changed_count == 0) {
    platform::rename_file(run.hold_path.c_str(), g_settings.archive_name.c_str());
  } else {
    platform::remove_file(run.hold_path.c_str());  // the old archive, replaced
  }
  run.opened_old_archive = false;
}

void copy_build_file(const std::string& target, uint32_t size) {
  RunState& run = g_run;
  platform::Stream* in = platform::open_stream(run.build_path.c_str(), "rb");
  if (in == nullptr) fatal_error(Fatal::file_not_found, run.build_path.c_str());
  std::vector<uint8_t> block(kCopyBlock);
  uint32_t left = size;
  while (left > 0) {
    size_t want = left < kCopyBlock ? left : kCopyBlock;
    if (in->read(block.data(), want) != want) fatal_error(Fatal::read_error, run.build_path.c_str());
    if (run.copy_stream->write(block.data(), want) != want) fatal_error(Fatal::write_failure, target.c_str());
    left -= static_cast<uint32_t>(want);
  }
  platform::close_stream(in);
  if (!run.copy_stream->sync() || run.copy_stream->error()) fatal_error(Fatal::write_failure, target.c_str());
  stamp_archive(run.copy_stream);
  platform::Stream* copy = run.copy_stream;
  run.copy_stream = nullptr;
  if (platform::close_stream(copy) != 0) fatal_error(Fatal::write_failure, target.c_str());
}

// The build file lies where it cannot be renamed over the archive.
void copy_across(DirLocks& locks, uint32_t size) {
  RunState& run = g_run;
  const std::string& archive = g_settings.archive_name;
  std::string directory = directory_part(archive);
  std::string target = directory + kBuildName;
  // The copy must never overwrite the build file itself, nor run in a
  // directory another run is using.
  if (same_name(target, run.build_path) || !locks.take_now(directory) ||
      !clear_leftover(target, locks.holds_lock_on(directory))) {
    fatal_error(Fatal::kept_archive);
  }
  if (free_space_for(target.c_str()) < size) fatal_error(Fatal::kept_archive);

  ignore_interrupts();
  platform::std_err().print("%s", msg::copying);
  // Without a hold link the old archive goes back under its name first, so
  // that it stays there until the new one replaces it in one step.
  if (g_settings.changes_archive && run.opened_old_archive && !run.hold_is_link) {
    if (platform::rename_file(run.hold_path.c_str(), archive.c_str())) run.opened_old_archive = false;
  }
  run.copy_path = target;
  run.copy_stream = platform::create_stream(target.c_str(), platform::kAttrArchive);
  if (run.copy_stream == nullptr) fatal_error(Fatal::kept_archive);
  run.copy_across_begun = true;
  copy_build_file(target, size);
  if (!platform::replace_file(target.c_str(), archive.c_str())) fatal_error(Fatal::kept_archive);
  run.copy_path.clear();
  platform::sync_directory_of(archive.c_str());
  platform::remove_file(run.build_path.c_str());
  release_hold();
  platform::std_err().print("%s", msg::copy_done);
}

}  // namespace

void hold_old_archive() {
  RunState& run = g_run;
  const std::string& archive = g_settings.archive_name;
  run.hold_path = directory_part(archive) + kHoldName;
  if (same_name(run.hold_path, archive)) fatal_error(Fatal::temporary_file, archive.c_str());
  clear_leftover_hold(run.hold_path, archive);

  if (platform::name_kind(archive.c_str()) == platform::NameKind::absent) return;  // a new archive
  if (platform::link_file(archive.c_str(), run.hold_path.c_str())) {
    run.hold_is_link = true;
  } else if (!platform::rename_file(archive.c_str(), run.hold_path.c_str())) {
    // Going on would treat the archive as absent and create over it.
    fatal_error(Fatal::read_only, archive.c_str());
  }
  run.opened_old_archive = true;
}

void create_build_file(DirLocks& locks) {
  RunState& run = g_run;
  const Settings& s = g_settings;
  std::string first;
  if (s.use_work_dir != 0) {
    std::vector<char> dir(s.work_dir.begin(), s.work_dir.end());
    dir.push_back('\0');
    convert_separators(dir.data(), '/');
    first = dir.data();
    if (first.empty() || (first.back() != '/' && first.back() != ':')) first += '/';
    first += kBuildName;
  } else {
    first = directory_part(s.archive_name) + kBuildName;
  }
  if (s.changes_archive && same_name(first, s.archive_name)) {
    fatal_error(Fatal::temporary_file, s.archive_name.c_str());
  }
  run.build_path = first;
  run.build_stream = try_create_build(first, locks);
  if (run.build_stream == nullptr) {
    std::string fallback = kBuildName;
    bool usable = !(s.changes_archive && same_name(fallback, s.archive_name)) && locks.take_now("");
    if (usable) {
      run.build_path = fallback;
      run.build_stream = try_create_build(fallback, locks);
    }
    if (run.build_stream == nullptr) {
      run.build_path = first;
      fatal_error(Fatal::temporary_file, first.c_str());
    }
  }
  run.build_stream->set_buffer(kBuildBuffer);
  // The archive it becomes is synced before it takes the archive's place.
  run.build_stream->write_back_early();
}

void commit_new_archive(DirLocks& locks) {
  RunState& run = g_run;
  const std::string& archive = g_settings.archive_name;
  platform::Stream* build = run.build_stream;

  build->put(0);  // the end of the archive
  uint32_t size = static_cast<uint32_t>(build->tell());
  if (!build->flush() || build->error()) fatal_error(Fatal::write_failure, run.build_path.c_str());
  // Only a build file that is going to replace the archive needs to be on
  // stable storage first; when no entry changed it is removed below, and
  // forcing its (possibly large) copy to the disk would only cost time.
  if (run.changed_count != 0 && !build->sync()) fatal_error(Fatal::write_failure, run.build_path.c_str());
  stamp_archive(build);

  // From the closed build file to the archive in place, a break waits: the
  // clean-up could not tell a build file that is ours from a placed one.
  bool checking = platform::set_break_checking(false);
  close_or_fail(run.build_stream, run.build_path);
  if (run.archive_stream != nullptr) {
    stamp_archive(run.archive_stream);
    platform::Stream* old = run.archive_stream;
    run.archive_stream = nullptr;
    platform::close_stream(old);
  }

  if (run.changed_count == 0) {
    release_hold();
    platform::remove_file(run.build_path.c_str());
    platform::set_break_checking(checking);
    return;
  }
  if (platform::replace_file(run.build_path.c_str(), archive.c_str())) {
    platform::sync_directory_of(archive.c_str());
    if (g_settings.command != 'S') release_hold();
    platform::set_break_checking(checking);
  } else {
    platform::set_break_checking(checking);
    copy_across(locks, size);
  }
  // An archive left with no entry (only its prefix and the end byte) goes.
  if (size - run.first_header_offset <= 1) platform::remove_file(archive.c_str());
}

}  // namespace qz

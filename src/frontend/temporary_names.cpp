// The leftovers at the temporary names and the locks on their directories.
#include "frontend/temporary_names.h"

#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/lock.h"
#include "platform/stream.h"
#include "select/names.h"
#include "shared/messages.h"
#include "shared/services.h"

namespace qz {
namespace {

// Numbered names tried for a leftover: the name without its extension, then
// ".001" to ".999".
constexpr int kMaxAsideNumber = 999;

// The key by which directories and names are compared as plain strings. An empty path, as a bare
// file name's directory may be, stands for the current directory.
std::string canonical(const std::string& path) {
  std::string resolved = platform::resolve_path(path.empty() ? "." : path.c_str());
  return platform::full_path(resolved.c_str());
}

// False when the name cannot be moved (in a shared directory it may belong
// to someone else).
bool move_aside(const std::string& path) {
  std::string stem = path.substr(0, static_cast<size_t>(extension_of(path.c_str()) - path.c_str()));
  for (int n = 1; n <= kMaxAsideNumber; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, msg::numbered_suffix, n);
    std::string aside = stem + suffix;
    // Taken numbers are passed over, so an earlier leftover keeps its name.
    if (platform::name_kind(aside.c_str()) != platform::NameKind::absent) continue;
    if (platform::rename_file(path.c_str(), aside.c_str())) {
      platform::std_err().print("%s%s\n", msg::moved_aside, aside.c_str());
      return true;
    }
    // After a failed rename, a vanished source means the name is free anyway. If the target is
    // still absent, no other process took that number, so further numbers would fail too;
    // otherwise the next one is tried.
    if (platform::name_kind(path.c_str()) == platform::NameKind::absent) return true;
    if (platform::name_kind(aside.c_str()) == platform::NameKind::absent) return false;
  }
  return false;
}

}  // namespace

bool same_name(const std::string& a, const std::string& b) { return canonical(a) == canonical(b); }

void clear_leftover_hold(const std::string& hold_path, const std::string& archive_name) {
  using platform::NameKind;
  NameKind kind = platform::name_kind(hold_path.c_str());
  if (kind == NameKind::absent) return;
  // Both names must be regular files before same_file counts, so a symbolic link to the archive is
  // moved aside, not taken for its second link.
  bool second_link = kind == NameKind::regular &&
                     platform::name_kind(archive_name.c_str()) == NameKind::regular &&
                     platform::same_file(hold_path.c_str(), archive_name.c_str());
  if (!second_link) {
    if (!move_aside(hold_path)) fatal_error(Fatal::read_only, hold_path.c_str());
    return;
  }
  if (!platform::remove_file(hold_path.c_str())) fatal_error(Fatal::read_only, hold_path.c_str());
}

bool clear_leftover(const std::string& path, bool directory_locked) {
  using platform::NameKind;
  const NameKind kind = platform::name_kind(path.c_str());
  if (kind == NameKind::absent) return true;
  // A removal that fails falls through to the move, so false means both ways failed.
  if (directory_locked && kind == NameKind::regular && platform::remove_file(path.c_str())) return true;
  return move_aside(path);
}

DirLocks::~DirLocks() {
  for (auto& held : held_) platform::unlock_directory(held.second);
}

bool DirLocks::holds(const std::string& full) const {
  return std::any_of(held_.begin(), held_.end(), [&](const auto& h) { return h.first == full; });
}

void DirLocks::take(const std::vector<std::string>& directories) {
  std::vector<std::string> wanted;
  for (const std::string& dir : directories) wanted.push_back(canonical(dir));
  // Sorting gives every run the same locking order, and equal neighbours can then be dropped, as
  // when the work directory is also the archive's.
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  for (const std::string& full : wanted) {
    if (holds(full)) continue;
    // The first try does not wait, so the notice appears only when another run holds the lock.
    int handle = platform::lock_directory(full.c_str(), false);
    if (handle == platform::kLockBusy) {
      platform::std_err().print("%s", msg::waiting_for_lock);
      handle = platform::lock_directory(full.c_str(), true);
    }
    // A directory that cannot be locked (absent, or no locks on its file
    // system) is used without one, as before locks existed.
    if (handle >= 0) held_.emplace_back(full, handle);
  }
}

bool DirLocks::holds_lock_on(const std::string& directory) const { return holds(canonical(directory)); }

// Never waits, since a directory added after take may fall outside the sorted order and waiting
// could deadlock. True also covers a directory that cannot be locked at all, so ask holds_lock_on
// before relying on the lock.
bool DirLocks::take_now(const std::string& directory) {
  std::string full = canonical(directory);
  if (holds(full)) return true;
  int handle = platform::lock_directory(full.c_str(), false);
  if (handle == platform::kLockBusy) return false;
  if (handle >= 0) held_.emplace_back(full, handle);
  return true;
}

}  // namespace qz

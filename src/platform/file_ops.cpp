// Removing, renaming, linking and making names; attributes of paths.  Every
// path goes through the case-insensitive resolution first, and every change
// is told to the directory cache.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/attributes.h"
#include "platform/dir_cache.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/sys_io.h"

namespace qz::platform {
namespace {

const char* base_of(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t slash = path.rfind('/', end - 1);
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

bool is_read_only(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// Renames without ever replacing an existing name.
bool rename_no_replace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails when the name is
  // taken, so link and unlink is just as safe for files.
  struct stat st {};
  if (lstat(from, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    if (link(from, to) != 0) return false;
    return unlink(from) == 0;
  }
  if (lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

}  // namespace

uint8_t attribute_of(const struct stat& st, const char* base_name) {
  uint8_t a = 0;
  if (is_read_only(st)) a |= kAttrReadOnly;
  if (base_name[0] == '.' && std::strcmp(base_name, ".") != 0 && std::strcmp(base_name, "..") != 0) {
    a |= kAttrHidden;
  }
  if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
  if (S_ISREG(st.st_mode)) a |= kAttrArchive;
  return a;
}

std::string resolve_path(const char* path) { return dir_cache::resolve(path); }

bool remove_file(const char* path) {
  poll_break();
  std::string real = dir_cache::resolve(path);
  struct stat st {};
  if (lstat(real.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // As on DOS, a read-only file cannot be deleted (whoever runs us).
  if (S_ISREG(st.st_mode) && is_read_only(st)) {
    errno = EACCES;
    return false;
  }
  if (unlink(real.c_str()) != 0) return false;
  dir_cache::note_removed(real, false);  // a directory is refused above
  return true;
}

bool rename_file(const char* from, const char* to) {
  poll_break();
  std::string source = dir_cache::resolve(from);
  std::string target = dir_cache::resolve(to);
  if (!rename_no_replace(source.c_str(), target.c_str())) return false;
  dir_cache::note_removed(source);
  dir_cache::note_added(target);
  return true;
}

bool replace_file(const char* from, const char* to) {
  poll_break();
  std::string source = dir_cache::resolve(from);
  std::string target = dir_cache::resolve(to);
  if (rename(source.c_str(), target.c_str()) != 0) return false;
  // A file replaces only a file, a directory only an empty directory: when
  // the name now holds no directory, none went away.
  struct stat st {};
  const bool directory = lstat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode);
  dir_cache::note_removed(source, directory);
  dir_cache::note_added(target);
  return true;
}

bool link_file(const char* existing, const char* new_path) {
  poll_break();
  std::string source = dir_cache::resolve(existing);
  std::string target = dir_cache::resolve(new_path);
  if (link(source.c_str(), target.c_str()) != 0) return false;
  dir_cache::note_added(target);
  return true;
}

bool make_directory(const char* path) {
  poll_break();
  std::string real = dir_cache::resolve(path);
  while (real.size() > 1 && real.back() == '/') real.pop_back();
  if (mkdir(real.c_str(), 0777) != 0) return false;
  dir_cache::note_added(real);
  return true;
}

bool sync_directory_of(const char* path) {
  std::string dir = sys::directory_of(dir_cache::resolve(path));
  int fd = sys::open_file(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int rc;
  do {
    poll_break();
    rc = fsync(fd);
  } while (rc != 0 && errno == EINTR);
  // Some file systems cannot sync a directory; that is not a failure here.
  bool ok = rc == 0 || errno == EINVAL || errno == EROFS;
  sys::close_file(fd);
  return ok;
}

bool same_file(const char* a, const char* b) {
  poll_break();
  struct stat sa {}, sb {};
  if (stat(dir_cache::resolve(a).c_str(), &sa) != 0) return false;
  if (stat(dir_cache::resolve(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int get_attributes(const char* path) {
  poll_break();
  std::string real = dir_cache::resolve(path);
  struct stat st {};
  if (stat(real.c_str(), &st) != 0) return -1;
  return attribute_of(st, base_of(real));
}

uint8_t attribute_of_path(const struct stat& st, const char* path) {
  return attribute_of(st, base_of(path));
}

int handle_attributes(int handle, const char* path) {
  poll_break();
  struct stat st {};
  if (fstat(handle, &st) != 0) return -1;
  return attribute_of_path(st, path);
}

mode_t mode_with_attribute(mode_t mode, uint8_t attribute) {
  mode &= 07777;
  if ((attribute & kAttrReadOnly) != 0) {
    mode &= ~static_cast<mode_t>(0222);  // read-only for everyone
  } else {
    mode |= S_IWUSR;
  }
  return mode;
}

bool set_attributes(const char* path, uint8_t attribute) {
  poll_break();
  std::string real = dir_cache::resolve(path);
  struct stat st {};
  if (stat(real.c_str(), &st) != 0) return false;
  const mode_t mode = mode_with_attribute(st.st_mode, attribute);
  if (mode == (st.st_mode & 07777)) return true;
  return chmod(real.c_str(), mode) == 0;
}

bool is_sole_regular_file(const char* path) {
  poll_break();
  struct stat st {};
  if (lstat(dir_cache::resolve(path).c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

bool set_sole_file_attributes(const char* path, uint8_t attribute) {
  poll_break();
  const std::string real = dir_cache::resolve(path);
  const int fd = sys::open_file(real.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // A file we may not read: checked by name, as close as it gets.
    struct stat st {};
    if (lstat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
    const mode_t mode = mode_with_attribute(st.st_mode, attribute);
    return mode == (st.st_mode & 07777) || chmod(real.c_str(), mode) == 0;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  if (ok) {
    const mode_t mode = mode_with_attribute(st.st_mode, attribute);
    ok = mode == (st.st_mode & 07777) || fchmod(fd, mode) == 0;
  }
  sys::close_file(fd);
  return ok;
}

bool path_identity(const char* path, FileIdentity& identity) {
  poll_break();
  struct stat st {};
  if (stat(dir_cache::resolve(path).c_str(), &st) != 0) return false;
  identity = identity_of(st);
  return true;
}

}  // namespace qz::platform

// Directory search: the whole directory is read and filtered on find-first,
// so that each search owns its results and searches nest freely.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/attributes.h"
#include "platform/dir_cache.h"
#include "platform/dos_stamp.h"
#include "platform/dos_wildcard.h"
#include "platform/files.h"
#include "platform/interrupt.h"

namespace qz::platform {

struct DirSearch::State {
  std::vector<FindData> results;  // in ascending byte order
  size_t next = 0;
};

namespace {

// Looks at one name (`stat_path`, relative to `dir_fd`, whose last
// component is `name`); false when the search does not report it.
bool describe(int dir_fd, const char* stat_path, const char* name, uint8_t mask, FindData& out) {
  struct stat link_st {};
  if (fstatat(dir_fd, stat_path, &link_st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  struct stat st = link_st;
  if (S_ISLNK(link_st.st_mode)) {
    // A link counts as its target, but a link to a directory is not
    // reported at all, so that a walk can never follow a cycle.
    if (fstatat(dir_fd, stat_path, &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;  // FIFOs, sockets, devices
  uint8_t attribute = attribute_of(st, name);
  uint8_t needs_mask = attribute & (kAttrHidden | kAttrSystem | kAttrDirectory);
  if ((needs_mask & ~mask) != 0) return false;
  out.name = name;
  out.attribute = attribute;
  uint32_t stamp = time_to_dos_time(st.st_mtime);
  out.dos_date = static_cast<uint16_t>(stamp >> 16);
  out.dos_time = static_cast<uint16_t>(stamp & 0xFFFF);
  out.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

}  // namespace

DirSearch::DirSearch() : state_(new State) {}

DirSearch::~DirSearch() { delete state_; }

bool DirSearch::first(const char* path, uint8_t mask) {
  state_->results.clear();
  state_->next = 0;
  poll_break();
  if (path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  std::string pattern = slash == nullptr ? path : slash + 1;
  if (pattern.empty()) return false;
  if (!has_wildcards(pattern.c_str())) {
    // One name: the case-insensitive resolution finds it (exact spelling
    // first) without reading the whole directory for every lookup.  It
    // resolves the directory on the way, and when it already found that
    // nothing of the name is there, no status is asked for.
    std::string real = dir_cache::resolve(path);
    if (dir_cache::last_resolved_missing(real)) return next();
    const size_t last_slash = real.rfind('/');
    const char* name = real.c_str() + (last_slash == std::string::npos ? 0 : last_slash + 1);
    FindData found;
    if (describe(AT_FDCWD, real.c_str(), name, mask, found)) state_->results.push_back(std::move(found));
    return next();
  }
  std::string dir;
  if (slash == nullptr) {
    dir = ".";
  } else if (slash == path) {
    dir = "/";
  } else {
    dir = dir_cache::resolve(std::string(path, slash).c_str());
  }
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d)) {
    if (dos_wildcard_match(pattern.c_str(), e->d_name)) names.emplace_back(e->d_name);
  }
  std::sort(names.begin(), names.end());
  int fd = dirfd(d);
  for (const std::string& name : names) {
    FindData found;
    if (describe(fd, name.c_str(), name.c_str(), mask, found)) state_->results.push_back(std::move(found));
  }
  closedir(d);
  return next();
}

bool DirSearch::next() {
  if (state_->next >= state_->results.size()) return false;
  found_ = state_->results[state_->next++];
  return true;
}

}  // namespace qz::platform

// Directory listings kept for the case-insensitive name resolution.
#include "platform/dir_cache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/name_compare.h"

namespace qz::platform::dir_cache {
namespace {

// One directory's names, by their case-folded key (each key's names in
// byte order, so the choice among them is stable), with the stamp of the
// directory when they were read.  A stamp that no longer matches means
// someone else changed the directory, and the names are read again; the
// platform's own changes update both the names and the stamp.
struct Listing {
  std::unordered_map<std::string, std::vector<std::string>> by_key;
  struct timespec mtime {};
  dev_t device = 0;
  ino_t inode = 0;
};

std::unordered_map<std::string, Listing> g_listings;
// Counts the removals and renames that may have taken a directory away.
uint64_t g_directory_removals = 0;

// The last path resolve found missing: as given, as resolved, and when.
struct MissingPath {
  std::string given;
  std::string resolved;
  std::chrono::steady_clock::time_point when;
  bool valid = false;
};
MissingPath g_missing;
// How long a create trusts the search just before it: far longer than the
// few calls between the two, far shorter than anything a person does.
constexpr std::chrono::milliseconds kMissingTrusted{10};

// Whether the last name opened had to be spelt otherwise than given, and
// then the directory part of that name as given (up to its last '/').
bool g_respelt = false;
std::string g_respelt_directory;

size_t directory_length(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path + 1);
}

void stamp_from(const struct stat& st, Listing& stamp) {
  stamp.mtime = st.st_mtim;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
}

bool stamp_of(const std::string& dir, Listing& stamp) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  stamp_from(st, stamp);
  return true;
}

void add_name(Listing& listing, const std::string& name) {
  std::vector<std::string>& names = listing.by_key[folded_key(name)];
  auto pos = std::lower_bound(names.begin(), names.end(), name);
  if (pos == names.end() || *pos != name) names.insert(pos, name);
}

void drop_name(Listing& listing, const std::string& name) {
  auto it = listing.by_key.find(folded_key(name));
  if (it == listing.by_key.end()) return;
  std::vector<std::string>& names = it->second;
  auto pos = std::lower_bound(names.begin(), names.end(), name);
  if (pos != names.end() && *pos == name) names.erase(pos);
  if (names.empty()) listing.by_key.erase(it);
}

bool same_stamp(const Listing& a, const Listing& b) {
  return a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec &&
         a.device == b.device && a.inode == b.inode;
}

// The names of a directory, read at most once while it stays unchanged.
// `known` is the directory's status when the caller has just taken it.
const Listing* listing_of(const std::string& dir, const struct stat* known = nullptr) {
  Listing now;
  if (known != nullptr) {
    stamp_from(*known, now);
  } else if (!stamp_of(dir, now)) {
    g_listings.erase(dir);
    return nullptr;
  }
  auto it = g_listings.find(dir);
  if (it != g_listings.end() && same_stamp(it->second, now)) return &it->second;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return nullptr;
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    add_name(now, e->d_name);
  }
  closedir(d);
  Listing& slot = g_listings[dir];
  slot = std::move(now);
  return &slot;
}

bool exists_exactly(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Splits a resolved path into the key of its directory and its last name.
void split(const std::string& path, std::string& dir, std::string& name) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    dir.assign(1, '.');
    name = p;
  } else {
    dir = p.substr(0, slash == 0 ? 1 : slash);
    name = p.substr(slash + 1);
  }
}

// The end of the leading components of the path that are known to exist
// under exactly their own names: the whole path, or all but its last
// component, when one lookup says so (0 otherwise).  Every prefix of a name
// that exists exists as well, so these components need no lookup of their
// own: most paths handed over are of files that exist or are about to be
// created in a directory that exists.
// `whole_missing` tells that the whole path (without trailing '/') was
// looked up and is not there under exactly its own name, so the last
// component need not be looked up exactly again.
// `parent_dir` is set when the whole path was missing and its directory was
// found to be a directory (not a link): its status is the listing's stamp.
// `parent_missing_end` is the end of that directory when it was looked up
// and is not there under exactly its own name either (0 otherwise).
size_t exact_prefix_end(const char* path, size_t len, bool& whole_missing, struct stat& parent,
                        bool& parent_dir, size_t& parent_missing_end) {
  whole_missing = false;
  parent_dir = false;
  parent_missing_end = 0;
  size_t end = len;
  for (int tries = 0; tries < 2; ++tries) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return 0;
    if (tries == 1) {
      if (lstat(std::string(path, end).c_str(), &parent) != 0) {
        parent_missing_end = end;
        return 0;
      }
      parent_dir = S_ISDIR(parent.st_mode);
      return end;
    }
    if (exists_exactly(std::string(path, end))) return end;
    whole_missing = true;
    while (end > 0 && path[end - 1] != '/') --end;
  }
  return 0;
}

}  // namespace

std::string resolve(const char* path) {
  std::string out;
  if (path == nullptr) return out;
  size_t len = std::strlen(path);
  size_t i = 0;
  if (len > 0 && path[0] == '/') {
    out.assign(1, '/');
    while (i < len && path[i] == '/') ++i;
  }
  bool dir_exists = true;  // everything resolved so far exists on disk
  bool whole_missing = false;
  bool parent_dir = false;
  struct stat parent {};
  size_t parent_missing_end = 0;
  const size_t exact_end =
      exact_prefix_end(path, len, whole_missing, parent, parent_dir, parent_missing_end);
  // The end of the last component (trailing '/' aside).
  size_t last_end = len;
  while (last_end > 0 && path[last_end - 1] == '/') --last_end;
  while (i < len) {
    size_t j = i;
    while (j < len && path[j] != '/') ++j;
    std::string part(path + i, j - i);
    std::string dir = out.empty() ? "." : out;
    if (!out.empty() && out.back() != '/') out += '/';
    if (part != "." && part != ".." && dir_exists && j > exact_end) {
      // Only when every earlier component kept its spelling is this the
      // very name that was found missing.
      const bool known_missing =
          whole_missing && j == last_end && (out + part).compare(0, std::string::npos, path, last_end) == 0;
      // The same for the directory of a missing name, looked up just now
      // (a wrongly cased directory would otherwise be looked up twice).
      const bool parent_known_missing =
          parent_missing_end > 0 && j == parent_missing_end &&
          (out + part).compare(0, std::string::npos, path, parent_missing_end) == 0;
      if (known_missing || parent_known_missing || !exists_exactly(out + part)) {
        // The directory of a name known missing is the one looked up just
        // now under its own spelling: its status needs no second look.
        const Listing* listing = listing_of(dir, known_missing && parent_dir ? &parent : nullptr);
        const std::string* match = nullptr;
        if (listing != nullptr) {
          auto found = listing->by_key.find(folded_key(part));
          if (found != listing->by_key.end()) match = &found->second.front();
        }
        if (match != nullptr) {
          part = *match;
        } else {
          dir_exists = false;  // nothing below a missing name exists either
        }
      }
    }
    out += part;
    while (j < len && path[j] == '/') ++j;
    if (j >= len && path[len - 1] == '/' && out.back() != '/') out += '/';
    i = j;
  }
  // A component with no name of it in any case: nothing is there.
  g_missing.valid = !dir_exists;
  if (!dir_exists) {
    g_missing.given = path;
    g_missing.resolved = out;
    g_missing.when = std::chrono::steady_clock::now();
  }
  return out;
}

bool last_resolved_missing(const std::string& resolved) {
  return g_missing.valid && g_missing.resolved == resolved;
}

std::string resolve_for_create(const char* path, bool& missing) {
  const MissingPath& last = g_missing;
  if (path != nullptr && last.valid && last.given == path &&
      std::chrono::steady_clock::now() - last.when <= kMissingTrusted) {
    missing = true;
    return last.resolved;
  }
  std::string real = resolve(path);
  missing = last_resolved_missing(real);
  return real;
}

void forget_missing() { g_missing.valid = false; }

bool resolves_first(const char* path) {
  return g_respelt && g_respelt_directory.compare(0, std::string::npos, path, directory_length(path)) == 0;
}

void note_resolved(const char* path, const std::string& resolved) {
  g_respelt = resolved != path;
  if (g_respelt) g_respelt_directory.assign(path, directory_length(path));
}

void note_added(const std::string& path) {
  forget_missing();
  std::string dir, name;
  split(path, dir, name);
  auto it = g_listings.find(dir);
  if (it == g_listings.end()) return;
  Listing& listing = it->second;
  add_name(listing, name);
  if (!stamp_of(dir, listing)) g_listings.erase(it);
}

void note_removed(const std::string& path, bool may_be_directory) {
  forget_missing();
  if (may_be_directory) ++g_directory_removals;
  std::string dir, name;
  split(path, dir, name);
  auto it = g_listings.find(dir);
  if (it != g_listings.end()) {
    Listing& listing = it->second;
    drop_name(listing, name);
    if (!stamp_of(dir, listing)) g_listings.erase(it);
  }
  // A directory that went away (or moved) takes the listings below it along.
  std::string below = (dir == "." ? name : path) + "/";
  std::string self = dir == "." ? name : path;
  for (auto cur = g_listings.begin(); cur != g_listings.end();) {
    if (cur->first == self || cur->first.compare(0, below.size(), below) == 0) {
      cur = g_listings.erase(cur);
    } else {
      ++cur;
    }
  }
}

void forget_all() {
  forget_missing();
  g_listings.clear();
  ++g_directory_removals;
}

uint64_t directory_removals() { return g_directory_removals; }

}  // namespace qz::platform::dir_cache

namespace qz::platform {

uint64_t directory_removals() { return dir_cache::directory_removals(); }

}  // namespace qz::platform

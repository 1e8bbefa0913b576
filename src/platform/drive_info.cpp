// Free space and the canonical form of a path.
#include <limits.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "platform/dir_cache.h"
#include "platform/files.h"
#include "platform/interrupt.h"
#include "platform/sys_io.h"

namespace qz::platform {
namespace {

// Succeeds only when the whole path exists, since realpath follows every component and link; on
// failure `out` keeps its old value.
bool real_path(const std::string& path, std::string& out) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return false;
  out = buffer;
  return true;
}

}  // namespace

bool free_space(const char* path, FreeSpace& out) {
  poll_break();
  std::string real = dir_cache::resolve(path);
  struct statvfs vfs {};
  if (statvfs(real.c_str(), &vfs) != 0 && statvfs(sys::directory_of(real).c_str(), &vfs) != 0) return false;
  // f_bavail counts blocks of f_frsize bytes; a file system that leaves that field zero is
  // measured by f_bsize.
  uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  out.free_bytes = static_cast<uint64_t>(vfs.f_bavail) * unit;
  // A unit of zero or one too big for 32 bits is reported as 512, while free_bytes keeps the real
  // unit.
  out.cluster_size = unit != 0 && unit <= 0xFFFFFFFFu ? static_cast<uint32_t>(unit) : 512;
  return true;
}

std::string full_path(const char* path) {
  poll_break();
  std::string real = dir_cache::resolve(path);
  std::string out;
  if (real_path(real, out)) return out;
  // The name does not exist (yet): the canonical directory and the name.
  std::string dir = sys::directory_of(real);
  size_t slash = real.rfind('/');
  std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
  // The root already ends in a slash: "/" and "a.txt" give "/a.txt", not "//a.txt".
  if (real_path(dir, out)) return out == "/" ? "/" + name : out + "/" + name;
  // With the directory missing too, nothing can be canonicalised: any ".." or link in the path
  // stays as it is.
  if (!real.empty() && real[0] == '/') return real;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return real;
  return std::string(cwd) + "/" + real;
}

}  // namespace qz::platform

// Files, directories and directory search with DOS semantics.
//
// Paths use '/' between components.  Every path component is resolved
// without regard to ASCII case (an exact match wins), as on DOS, so that the
// stored name README.TXT finds readme.txt on disk.  Directory listings are
// cached and kept true when this process creates, renames or deletes names.
#pragma once

#include <cstdint>
#include <string>

namespace qz::platform {

struct FileIdentity;  // platform/stream.h

enum : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

// One result of a directory search.
struct FindData {
  std::string name;     // the name as it is on disk
  uint8_t attribute = 0;
  uint16_t dos_time = 0;  // time word of the DOS stamp
  uint16_t dos_date = 0;  // date word of the DOS stamp
  uint64_t size = 0;
};

// A directory search (find-first / find-next).  Each object keeps its own
// state, so searches nest.  The last component of the path may hold the
// wildcards '*' and '?', which match the name part and the extension part
// separately ("*.*" matches every name); matching ignores ASCII case.
// Entries with the hidden, system or directory attribute are returned only
// when `mask` asks for them.  Names of one directory come in ascending byte
// order.  Symbolic links count as their targets, except that a link to a
// directory is never returned (so a walk cannot follow a cycle), nor are
// FIFOs, sockets, devices and dangling links.  "." and ".." come back when
// they match and the mask asks for directories.  A last component without
// wildcards finds that one name without regard to case (the exact spelling
// first).
class DirSearch {
 public:
  DirSearch();
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  bool first(const char* path, uint8_t mask);
  bool next();
  const FindData& found() const { return found_; }

 private:
  struct State;
  State* state_;
  FindData found_;
};

// Each returns true on success.  As on DOS, remove_file fails on a
// directory and on a read-only file (whoever runs the program); a caller
// that must tell "absent" from "cannot" asks get_attributes.
bool remove_file(const char* path);
bool rename_file(const char* from, const char* to);  // fails if `to` exists
bool replace_file(const char* from, const char* to);  // atomic, over `to`
bool link_file(const char* existing, const char* new_path);  // hard link
bool make_directory(const char* path);
bool sync_directory_of(const char* path);  // fsync the directory holding it
// True when both names are the same file (same device and inode).
bool same_file(const char* a, const char* b);

// DOS attributes of a path (a symbolic link counts as its target); -1 when
// it does not exist.
int get_attributes(const char* path);
// The same for the file behind an open handle, whose path is `path` (the
// hidden bit comes from its name); it asks the handle, not the name again.
int handle_attributes(int handle, const char* path);
// Read-only maps to the owner's write permission; other bits are accepted.
bool set_attributes(const char* path, uint8_t attribute);
// The same for the file behind an open handle: it reaches that very file,
// whatever its name has become or points to.
bool set_handle_attributes(int handle, uint8_t attribute);

// True when the path names a regular file that shares its data with no
// other name: not a symbolic link, device or FIFO, and one link only.
// Writing such a file in place changes nothing anywhere else.
bool is_sole_regular_file(const char* path);
// set_attributes for such a file only, and through a handle of the very
// file that was checked where it can be opened; false (and nothing
// changed) for anything else.
bool set_sole_file_attributes(const char* path, uint8_t attribute);
// Which file a path names now (a symbolic link counts as its target), or
// the file behind an open handle; false when there is none.
bool path_identity(const char* path, FileIdentity& identity);
bool handle_identity(int handle, FileIdentity& identity);

// DOS date and time (date word << 16 | time word) of the file behind an open
// handle; set_handle_dos_time changes it (flush a stream first: a later
// write would stamp the file again).  Times a DOS stamp cannot hold are
// clamped to its range.
uint32_t get_handle_dos_time(int handle);
bool set_handle_dos_time(int handle, uint32_t dos_time);
// Size of the file behind a handle.
uint64_t handle_file_size(int handle);

// Free space of the file system holding the path (its directory when the
// path does not exist), and the size of its allocation unit.
struct FreeSpace {
  uint64_t free_bytes = 0;
  uint32_t cluster_size = 512;
};
bool free_space(const char* path, FreeSpace& out);

// A count that moves on whenever this process may have removed or renamed
// away a directory: an answer "this directory exists" learnt earlier holds
// as long as the count is unchanged (and nobody else removes it).
uint64_t directory_removals();

// The canonical full form of a path (absolute, '/' separators).
std::string full_path(const char* path);

// Resolves a path case-insensitively to the name as it is on disk (for
// components that exist); components that do not exist are kept as given.
std::string resolve_path(const char* path);

}  // namespace qz::platform

// The files collected from disk for the adding commands, with the names
// under which they are stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/stream.h"

namespace qz {

// One collected file, allocated in one piece with its path.
struct FileNode {
  FileNode* next = nullptr;
  const char* stored_name = nullptr;  // in disk_path: the path below the base directory, or file_name
  const char* file_name = nullptr;    // in disk_path: the file's own name
  int32_t time = 0;                   // seconds since 1970
  uint64_t size = 0;                  // as the directory search found it
  uint8_t matched = 0;                // an archive entry has this stored name
  uint8_t stored = 0;                 // the file's data went into the new archive
  uint8_t kept = 0;                   // its entry stayed: the archive's copy is as new or newer
  char* disk_path = nullptr;          // directory and name, '/' separators, case changed
  const char* found_name = nullptr;   // the name exactly as the directory search returned it
  // The path as the walk reached it, before the case change: directories
  // and name as found on disk below the argument's own spelling.  The file
  // is opened (and M deletes it) through this path, since the case change
  // of disk_path may lead into another directory that differs only in case.
  const char* walk_path = nullptr;
  // What M checks before it deletes the file.  Stored: the file as it was
  // opened to be read.  Kept: the original size, time and CRC of the entry
  // that stayed (crc_known clear for an entry without a CRC).
  platform::FileIdentity read_identity;
  uint32_t kept_size = 0;
  int32_t kept_time = 0;
  uint16_t kept_crc = 0;
  bool kept_crc_known = false;
};

// The list in the order the files were found, and an index from stored name
// to its node so that looking a name up does not walk the list.  Stored
// names in the list are unique, so the index holds exactly one node per name.
struct FileList {
  FileNode* head = nullptr;
  FileNode* tail = nullptr;
  std::unordered_map<std::string_view, FileNode*> by_stored_name;
  // The node after the one last found: an archive made from the same files
  // holds their entries in list order, so the next name asked for is
  // usually this one's, and comparing it costs less than the index.
  FileNode* after_last_found = nullptr;
  uint16_t files_found = 0;  // nodes appended since the list was emptied
};

extern FileList g_file_list;

// Builds the list from every file argument and sets each argument's match
// count to the number of files its search found.
void collect_files();
FileNode* file_list();
// The node whose stored name equals the path byte for byte (then marked
// matched), or null.
FileNode* find_in_file_list(const char* path);
// Writes a not-found line for each argument that matched nothing (status 1);
// fatal when none matched anything.  Returns the exit status.
uint16_t report_unmatched();

// The number of files collected for the current archive, for the progress
// display; reset_files_found clears it with the other per-archive counters.
uint16_t files_found();
void reset_files_found();

// Used by collect_files: walks the directory named by the search path,
// whose stored part begins at `stored_start`; `name_pattern` (or null)
// filters the files of a recursive search.  Returns the files found.
uint32_t walk_directory(std::string& search_path, size_t stored_start, const char* name_pattern);
// Appends a file found in `directory` (ending in '/' or ':', or empty).
void add_to_file_list(const std::string& directory, size_t stored_start, const char* name,
                      int32_t time, uint64_t size = 0);

}  // namespace qz

// Adding, updating, freshening, moving and deleting: what the changing
// commands do with one entry of the old archive or one file from disk.
#pragma once

#include <cstdint>

namespace qz {

struct EntryHeader;
struct FileNode;
struct PackedFile;
namespace platform { struct FileIdentity; }

// The method every file of this process is compressed with, decided by the
// first file added (-1 until then), so that every archive of a run agrees.
struct AddingState {
  int run_method = -1;
  // The helpers compressing ahead while the unmatched files are added (see
  // compress_ahead.h), or null; the stop at process exit is registered once.
  struct CompressAhead* ahead = nullptr;
  bool ahead_stop_registered = false;
};

extern AddingState g_adding;

// The run method, decided now when no file has decided it yet.
int run_method();

// Turns a file into an entry of the new archive under `stored_name`
// (writable: the header builder converts its separators in place), described
// in `entry`, whose names then point into stored_name.  A file the format
// cannot describe (4 GiB or more, a name the header level cannot hold) gets
// a report line instead, leaves the new archive and `entry` untouched, and
// gives false.
// `packed`, when not null, is what a helper made of the file ahead of time;
// it is written in place of compressing when the file opened is the one the
// helper read.  `found_path`, when not null, is where the directory walk
// found the file: it is opened in place of disk_path, whose case change may
// lead into another directory (AB/ beside ab/); messages still name
// disk_path.  `read`, when not null, receives the identity of the file as
// it was opened to be read.
bool add_file(EntryHeader& entry, const char* disk_path, const char* stored_name,
              const PackedFile* packed = nullptr, const char* found_path = nullptr,
              platform::FileIdentity* read = nullptr);
// add_file for a collected file; marks the node stored when it was added.
// The entry's names are given back as they were.
bool add_list_file(EntryHeader& entry, FileNode* node, const PackedFile* packed = nullptr);
// U and M: replaces the current entry by its file when that is newer (or
// always with skip_time_check); returns 1 for a replacement, else 0 after
// copying the entry unchanged.
int update_entry(EntryHeader& entry);
// U and M after the last entry: adds every collected file no entry matched,
// each described in turn in `entry`; returns the number added.
int add_remaining_files(EntryHeader& entry);
// F: replaces an entry selected with this base directory (null: not
// selected) by a newer file on disk; returns 1 for a replacement.
int freshen_entry(EntryHeader& entry, const char* base_dir_or_null);
// The entry, header (still in the header buffer) and data, copied byte
// for byte.
void copy_entry(EntryHeader& entry);
// M after the commit: deletes every collected file that the new archive
// holds exactly: one added in this run that is still the file that was
// read, or one whose kept entry has its size, time stamp and CRC.  Every
// other collected file stays, with a line saying why (status 1).
void remove_moved_files();
// Under store mode 2: the extension of the base name is one of already
// compressed data (built-in) or of the store list.
bool is_stored_type(const char* base_name);

}  // namespace qz

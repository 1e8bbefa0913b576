// Extracting (E, and X as E with paths), printing (P) and testing (T) one
// entry, and the raw block copy that every command shares.
#pragma once

#include <cstdint>
#include <string>

namespace qz {

namespace platform { class Stream; }
struct EntryHeader;

// What to do about the destination of an entry.
enum class OutputDecision { write, skip, rename };

// T: decodes the entry's data for its CRC alone.
void test_entry(EntryHeader& entry);
// P: decodes the entry's data onto standard output, after a header line.
void print_entry(EntryHeader& entry);
// E (and X): decodes the entry's data into its file below `base_dir`, the
// base directory of the argument that selected the entry ("" for none).
// The stored path is turned into a DOS path in place.
void extract_entry(EntryHeader& entry, const char* base_dir);

// Copies `count` bytes from `in` to `out` (null: only the CRC is computed)
// through the engine's work area and returns the CRC-16 of the bytes (the
// running CRC holds it too).  A short read is fatal, naming the file behind
// `in`.
uint16_t copy_data(platform::Stream* in, platform::Stream* out, int64_t count, bool show_progress);

// The data of an entry that stays as it is, `count` bytes copied from `in`
// to `out` right behind its header, which is still in `out`'s buffer.  The
// same bytes as copy_data, failing the same way; the running CRC is left
// alone, since nothing reads it for a copied entry (every reader starts it
// afresh).
void copy_kept_data(platform::Stream* in, platform::Stream* out, int64_t count);

// The part of a stored path that may be put below a base directory: drive
// prefixes and leading '/' dropped, "." "..", and empty components removed
// (every '/' byte counts, even inside a double-byte character, since the
// operating system splits there), wildcards '?' and '*' turned into '_'.
// Empty when nothing is left to name a file.
std::string destination_below_base(const char* name_part);
// The path clean-up of an extracted entry, in three steps: every component
// of its stored path in DOS form (cut to 8.3, reserved bytes as '_'), in
// place, with its name moved along; the part that counts, the whole path
// `with_paths`, else the base name; that part below the base
// (destination_below_base).  Empty when nothing is left to name a file.
std::string output_name_below_base(EntryHeader& entry, bool with_paths);

// Makes the missing directories of `path` (asking unless no_query) and
// decides about an existing file of that name against the entry's time
// and attribute.
OutputDecision prepare_output_path(const EntryHeader& entry, std::string& path);
// The same, telling the size of the file of that name that is there (to be
// replaced on `write`), -1 when there is none.  The first `base_length`
// bytes of the path are the base directory the user named: its directories
// may be symbolic links.  Every directory after it comes from the archive
// and must be a directory of its own, never a link.
OutputDecision prepare_output_path(const EntryHeader& entry, std::string& path, int64_t& existing_size,
                                   size_t base_length = 0);
// Replaces the extension of `path` by the first free numbered suffix;
// false when all 1000 are taken.
bool find_free_name(std::string& path);

}  // namespace qz

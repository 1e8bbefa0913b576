// Compressing ahead: while U, A and M add the files that no entry matched,
// helper threads on spare processors read and compress the files that come
// next, each with an engine of its own, and the main thread writes their
// results in list order.
//
// The bytes are the ones the main thread's engine would have written: every
// job starts from a reset engine set up exactly as the main one.  A helper
// records, for every progress tick, how many bytes the encoder had written
// before it, and the main thread replays ticks and bytes in that order
// through the archive's buffer, so that the marks, the system's writes and
// the point where a full disk fails are those of its own encoding.  The
// main thread still opens, checks and reports every file itself; a result
// counts only when that open finds the very file the helper read,
// unchanged.  Everything else (a file that is larger than a helper takes,
// empty, not readable as given, changed, or not ready) the main thread
// compresses as it always has.
//
// Memory stays bounded whatever the file sizes: a helper reads its file in
// pieces, and its output counts as it grows against one account of the
// whole run, shared with the split search of a file the main thread
// compresses itself.  Results that may be written after such a search
// stay within what is left beside it; the main thread splits a file's
// search only when what the helpers hold fits there, and otherwise
// searches it alone (the same bytes).
#pragma once

#include <cstdint>

#include "platform/stream.h"

namespace qz {

struct FileNode;

// One file as a helper compressed it.
struct PackedFile {
  platform::FileIdentity identity;  // the file as the helper read it
  uint32_t packed_size = 0;         // as encode_job gives it: original size means "store"
  uint32_t emitted = 0;             // bytes the encoder wrote, also when they did not pay
  uint32_t ticks = 0;               // progress ticks the job made
  // For each tick, the bytes the encoder had written before it, so that the
  // ticks and writes can be replayed in the order the encoder made them.
  const uint32_t* tick_points = nullptr;
  uint16_t crc = 0;                 // of the file's bytes
  int method = 0;
  const uint8_t* bytes = nullptr;   // the `emitted` bytes
};

// Starts helpers for the files of the list from `next` on that no entry
// matched and that the directory search found small enough, compressing
// with `method` (the run's, already set up in the program's engine).  Does
// nothing with one thread (platform::worker_threads), for few and small
// such files, or for a method other than "-qz5-" and "-qz4-".
void start_compressing_ahead(const FileNode* next, int method);
// The result for `node`, the next unmatched file that the main thread
// adds, or null when the main thread compresses it itself (always for a
// file no helper may take).
// Waits while a helper is still at work on it.  Every call is followed by
// release_packed for the same node once the result has been written.
const PackedFile* packed_ahead(const FileNode* node);
void release_packed(const FileNode* node);
// Jobs claimed from the first on without a gap, by helpers or the main
// thread (0 without helpers):
// a test waits on it to know that the first files are the helpers'.
uint64_t jobs_claimed_ahead();
// Stops the helpers and waits for them, taking an interruption meanwhile.
void stop_compressing_ahead();
// The same at process exit (registered with the first start), so that no
// helper is at work while the process ends; a helper that does not stop
// within half a second (a read that hangs) is left to end with it.
void stop_compressing_ahead_at_exit();

}  // namespace qz

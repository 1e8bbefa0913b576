// Decoding ahead: while T and E (and X) work through an archive, helper
// threads on spare processors find the entries that come next, read each
// one's compressed bytes at its offset and decode them with an engine of
// their own into memory, and the main thread, at the entry, uses the
// result in place of its own decoding.
//
// Nothing that shows changes.  A helper records where each progress tick
// of its decoding fell among the decoder's writes; the main thread replays
// ticks and writes in that order through the same direct writes, so the
// marks, the system's writes and the point where a full disk fails are
// those of its own decoding.  A result counts only for the entry the main
// thread's header reader found at the same place with the same method and
// sizes, and only once the main thread has read the compressed bytes the
// helper used through its own archive stream and found them the same: the
// decoder's output is a function of those bytes alone.  Everything else (an
// entry too large for the helpers' memory, stored data, a job that met
// damaged data, ran past its bytes or was not ready) the main thread
// decodes itself, from the start of the entry's data, as it always has.
//
// Memory stays bounded whatever the entry sizes: the helpers' inputs and
// outputs count against one fixed budget, and an entry larger than one job
// may hold stays the main thread's.
#pragma once

#include <cstdint>

namespace qz {

namespace codec { struct CoderJob; }
struct EntryHeader;
struct DecodeAhead;

// The helpers of the archive being tested or extracted, or null; the stop
// at process exit is registered once.
struct DecodingAheadState {
  DecodeAhead* ahead = nullptr;
  bool stop_registered = false;
};
extern DecodingAheadState g_decoding;

// Starts helpers for the entries after `entry` (the one the main thread is
// at), unless they run already for this archive or were stopped in it.
// Does nothing with one thread (platform::worker_threads) or an archive
// that cannot be read at an offset.  `with_output`: the results keep the
// decoded bytes (E); without (T) only the CRC and the ticks.
void start_decoding_ahead(const EntryHeader& entry, bool with_output);
// For the entry whose data the archive stream is at: when a helper has
// decoded it from the same bytes, writes its bytes to job.output (null:
// none) and makes its progress ticks in the decoder's order, sets job.crc
// and the running CRC, tells whether the data ran out, and returns true.
// False: the main thread decodes it itself; the archive stream is then
// still at the entry's data.
bool replay_decoded_ahead(const EntryHeader& entry, codec::CoderJob& job, bool& data_exhausted);
// Results the helpers have made and the main thread has used so far (0
// without helpers): a test may wait for the first and read the second to
// know that the helpers took part.
uint64_t results_decoded_ahead();
uint64_t results_used_ahead();
// Stops the helpers and waits for them, taking an interruption meanwhile.
void stop_decoding_ahead();
// The same at process exit (registered with the first start); a helper
// that does not stop within half a second is left to end with the process.
void stop_decoding_ahead_at_exit();

}  // namespace qz

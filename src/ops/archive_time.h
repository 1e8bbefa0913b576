// The newest entry time of the new archive, which option t gives the
// archive file itself.
#pragma once

namespace qz::platform { class Stream; }

namespace qz {

struct EntryHeader;

// Raises the run's newest time to the entry's time when later.  Every entry
// written into the new archive passes through here.
void note_entry_time(const EntryHeader& entry);
// With option t, gives the file behind the stream the newest entry time.
void stamp_archive(platform::Stream* stream);

}  // namespace qz

// The S command: an archive turned into a self-extracting DOS program, made
// of a 32-byte executable header, the stub image and the selected entries
// with level-0 headers.
#pragma once

namespace qz {

struct EntryHeader;

// Names the executable, decodes the stub and writes header and image to the
// build stream.
void begin_self_extractor();
// Copies the entry (level-0 header, packed data unchanged); 1 when it was
// written, 0 when its method is one the stub cannot read.  The new header
// is built from the current entry, which `entry` is.
int add_to_self_extractor(EntryHeader& entry);
// Settles the executable's place: the selecting base directory (or none),
// and the question when a file of that name exists.
void finish_self_extractor(const char* selection_or_null);

}  // namespace qz

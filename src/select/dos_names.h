// Conversion of stored paths into the 8.3 form of DOS file names, applied
// before an extracted file is created.
#pragma once

namespace qz {

// Walks at most n bytes of the part, turning the reserved bytes ('"', '*',
// '+', ',', control bytes, space and the switch character) into '_', and
// cuts the part after them.  A double-byte character is never split: one
// that would be cut in half is dropped whole.  Returns the new end.
char* clean_component(char* part, int n);
// One component, in place: at most eight bytes, then the last '.' and at
// most three bytes.  An empty component stays empty.
void make_dos_name(char* component);
// Every '/'-separated component, in place; a leading '/' stays.  The path
// can only get shorter.
void make_dos_path(char* path);

}  // namespace qz

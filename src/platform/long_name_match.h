// The wildcard rule for names longer than the 8.3 form, shared by the
// directory search and the file arguments: such a name is matched the way
// systems with long names treat DOS patterns.  '*' (and '+' where it is a
// wildcard) matches any run of characters, dots included; '?' matches one
// character, or none before a '.' or at the end; a '.' matches a dot, or
// nothing at the end of a name without a dot, so "*.*" matches every name
// and "*." the names without an extension.  The extension is what follows
// the last dot: "*.gz" matches "a.tar.gz", "*.tar" does not.
// A name that fits 8.3 keeps the rule of its caller.
#pragma once

#include <cstddef>

namespace qz::platform {

// At most eight bytes, or one to eight bytes, a '.' and at most three bytes
// (an empty name fits too).  Double-byte characters count two bytes.
bool fits_dos_form(const char* name, size_t length);

struct LongMatchRules {
  bool fold_case = true;   // ASCII letters equal without regard to case
  bool plus_spans = true;  // '+' is a wildcard like '*'
};

// Whether the pattern covers the whole name under the long-name rule.
bool long_name_match(const char* pattern, size_t pattern_length, const char* name, size_t name_length,
                     LongMatchRules rules);

}  // namespace qz::platform

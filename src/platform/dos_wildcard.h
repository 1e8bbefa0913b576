// The wildcard rule of directory searches.  Private to the platform layer.
//
// Pattern and name are each split at their LAST dot into a name part and an
// extension part (no dot: empty extension), and the parts are matched
// separately, ignoring ASCII case: '*' matches any run of characters within
// a part, '?' matches one character, or none at the end of a part.  So
// "*.*" matches every name, "*" only names without a dot, "A?.T??" matches
// "A.T", "AB.TX" and "ab.txt".  A name longer than the 8.3 form follows the
// long-name rule of long_name_match.h instead ("*.gz" matches "a.b.gz").
#pragma once

namespace qz::platform {

bool has_wildcards(const char* pattern);
bool dos_wildcard_match(const char* pattern, const char* name);

}  // namespace qz::platform

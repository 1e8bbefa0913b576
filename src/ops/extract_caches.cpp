// The caches of one extraction run, started afresh for every archive.
#include "ops/extract_caches.h"

namespace qz {

ExtractCaches g_extract_caches;

void reset_extract_caches() { g_extract_caches = ExtractCaches{}; }

}  // namespace qz

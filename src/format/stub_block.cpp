// Placeholder until tools/stub/build.sh generates the stub block.
#include <cstdint>

#include "format/builtin_block.h"

namespace qz {

extern const uint8_t kStubBlock[] = {0, 0, 0, 0};

}  // namespace qz

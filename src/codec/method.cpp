#include <cstring>

#include "codec/coder_job.h"

namespace qz::codec {

uint16_t method_number(const char* identifier) {
  for (uint16_t k = 0; k < 9; ++k) {
    if (std::memcmp(kMethodList + 5 * k, identifier, 5) == 0) return k;
  }
  return kUnknown;
}

}  // namespace qz::codec

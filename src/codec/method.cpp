// Method identifiers to method numbers, and each method's dictionary size.
#include <cstring>

#include "codec/coder_job.h"

namespace qz::codec {

uint16_t method_number(const char* identifier) {
  for (uint16_t k = 0; k < 9; ++k) {
    if (std::memcmp(kMethodList + 5 * k, identifier, 5) == 0) return k;
  }
  return kUnknown;
}

uint16_t dictionary_bits_of(uint16_t method) {
  switch (method) {
    case kAdaptive1:
    case kStatic4:
    case kLz5:
      return 12;
    case kLzs:
      return 11;
    default:
      return 13;
  }
}

}  // namespace qz::codec

// The coding job of the file being handled.  The operations fill it before
// they start the progress row, which sizes itself from its original_size
// and dictionary_bits.
#pragma once

#include "codec/coder_job.h"

namespace qz {

extern codec::CoderJob g_job;

}  // namespace qz

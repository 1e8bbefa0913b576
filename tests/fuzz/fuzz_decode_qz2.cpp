// Decoding "-qz2-" streams of arbitrary bytes.
#include "decode_target.h"
#include "fuzz_target.h"

QZ_FUZZ_TARGET(fuzz_decode_qz2) { return qz::fuzz::fuzz_decode(qz::codec::kAdaptive2, data, size); }

// Decoding "-qz1-" streams of arbitrary bytes.
#include "decode_target.h"
#include "fuzz_target.h"

QZ_FUZZ_TARGET(fuzz_decode_qz1) { return qz::fuzz::fuzz_decode(qz::codec::kAdaptive1, data, size); }

// Decoding "-qz5-" streams of arbitrary bytes.
#include "decode_target.h"
#include "fuzz_target.h"

QZ_FUZZ_TARGET(fuzz_decode_qz5) { return qz::fuzz::fuzz_decode(qz::codec::kStatic5, data, size); }

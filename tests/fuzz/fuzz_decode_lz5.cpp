// Decoding "-lz5-" streams of arbitrary bytes.
#include "decode_target.h"
#include "fuzz_target.h"

QZ_FUZZ_TARGET(fuzz_decode_lz5) { return qz::fuzz::fuzz_decode(qz::codec::kLz5, data, size); }

// Decoding "-lzs-" streams of arbitrary bytes.
#include "decode_target.h"
#include "fuzz_target.h"

QZ_FUZZ_TARGET(fuzz_decode_lzs) { return qz::fuzz::fuzz_decode(qz::codec::kLzs, data, size); }

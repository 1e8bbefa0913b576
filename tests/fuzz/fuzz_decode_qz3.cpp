// Decoding "-qz3-" streams of arbitrary bytes.
#include "decode_target.h"
#include "fuzz_target.h"

QZ_FUZZ_TARGET(fuzz_decode_qz3) { return qz::fuzz::fuzz_decode(qz::codec::kFixedTable, data, size); }

// The decoding operations of every method, indexed by method number.  A row
// left empty is a method this build cannot decode; decode_job refuses it.
#include "codec/adaptive.h"
#include "codec/engine.h"
#include "codec/fixed_decoders.h"
#include "codec/static_decoder.h"

namespace qz::codec {

const DecoderEntry kDecoderTable[8] = {
    {nullptr, nullptr, nullptr},  // 0: stored data, never decoded
    {adaptive_decode_symbol, fixed_decode_position, adaptive1_decode_begin},  // 1: "-qz1-"
    {adaptive_decode_symbol, adaptive2_decode_position, adaptive2_decode_begin},  // 2: "-qz2-"
    {qz3_decode_symbol, fixed_decode_position, qz3_decode_begin},  // 3: "-qz3-"
    {static_decode_symbol, static_decode_position, static_decode_begin},  // 4: "-qz4-"
    {static_decode_symbol, static_decode_position, static_decode_begin},  // 5: "-qz5-"
    {lzs_decode_symbol, lzs_decode_position, lzs_decode_begin},  // 6: "-lzs-"
    {lz5_decode_symbol, lz5_decode_position, lz5_decode_begin},  // 7: "-lz5-"
};

}  // namespace qz::codec

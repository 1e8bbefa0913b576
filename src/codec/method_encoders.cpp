// The encoder table: row 1 "-qz1-" (adaptive Huffman), row 2 "-qz4-" and
// "-qz5-" (static Huffman blocks).  Row 0 is unused.
#include "codec/adaptive.h"
#include "codec/engine.h"
#include "codec/static_encoder.h"

namespace qz::codec {

const EncoderEntry kEncoderTable[3] = {
    {nullptr, nullptr, nullptr},
    {adaptive1_encode_symbol, adaptive1_encode_begin, adaptive1_encode_finish},
    {static_encode_symbol, static_encode_begin, static_encode_finish},
};

}  // namespace qz::codec

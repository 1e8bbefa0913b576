// The "-qz2-" writer behind the built-in blocks.  The archiver itself never
// writes "-qz2-"; this encoder mirrors its decoder step for step: the same
// adaptive trees (codec/adaptive.h), updated in the same order, with the
// position tree grown at the same byte counts.
//
// Stream, per item (most significant bit first):
//   literal b        code of symbol b
//   match len, dist  code of symbol len + 253 (len 3..31), or of 285 and then
//                    8 bits len - 32 (len 32..256); then the position tree's
//                    code of (dist - 1) / 64 and 6 bits (dist - 1) % 64
// The last byte is padded with zero bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz::packer {

// "-qz2-" data for 13 dictionary bits that decodes to exactly `data`.
std::vector<uint8_t> pack_qz2(const std::vector<uint8_t>& data);

// A built-in block: packed size and original size (16 bits each, little
// endian), then the packed bytes.  Empty, with a reason in *error, when the
// data is too long for a block (original above 65535 or packed above 4096).
std::vector<uint8_t> make_block(const std::vector<uint8_t>& data, std::string* error);

// The C++ source that defines `symbol` as the block; `input_name` is named
// in its heading.
std::string block_source(const std::vector<uint8_t>& block, const std::string& symbol,
                         const std::string& input_name);

}  // namespace qz::packer

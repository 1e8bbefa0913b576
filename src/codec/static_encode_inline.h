// Buffering one item of the static Huffman encoder, inline so that the parse
// loop can call it directly when the "-qz4-"/"-qz5-" row is the current one.
#pragma once

#include "codec/block_stage.h"
#include "codec/engine.h"
#include "codec/static_encoder.h"

namespace qz::codec {

// Appends one literal (code below 256) or match (code 256 and up, with its
// position) to the symbol buffer.  A new group of eight begins only below
// the fill limit; at the limit the buffered block is written first, and
// after an overflow there the item is dropped.
inline void buffer_item(Engine& e, StaticEncoder& s, uint16_t code, uint16_t position) {
  s.flag_mask = static_cast<uint8_t>((s.flag_mask >> 1) | (s.flag_mask << 7));
  if (s.flag_mask == 0x80) {
    if (s.write_pos >= s.fill_limit) {
      if (s.stage != nullptr) {
        stage_block(e);
      } else {
        flush_block(e);
      }
      if (e.output_overflow) return;
      s.write_pos = 0;
    }
    s.flag_pos = s.write_pos;
    s.buffer[s.write_pos++] = 0;
  }
  s.buffer[s.write_pos++] = static_cast<uint8_t>(code);
  ++s.symbol_freq[code];
  if (code >= 256) {
    const unsigned j = position_class(position);
    // The bits below the top bit, left-aligned; the top bit itself and
    // anything of class 0 or 1 shift out of the 16 bits.
    const unsigned word = j | ((static_cast<unsigned>(position) << (17 - j)) & 0xFFF0);
    s.buffer[s.write_pos++] = static_cast<uint8_t>(word);
    s.buffer[s.write_pos++] = static_cast<uint8_t>(word >> 8);
    ++s.position_freq[j];
    s.buffer[s.flag_pos] |= s.flag_mask;
  }
}

}  // namespace qz::codec

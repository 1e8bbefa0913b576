// Static Huffman encoding: each block's code lengths, tables and codes.
#include "codec/static_encoder.h"

#include <cstring>

#include "codec/block_stage.h"
#include "codec/code_batch.h"
#include "codec/engine.h"
#include "codec/static_encode_inline.h"

namespace qz::codec {
namespace {

// Number of lengths up to the last nonzero one.
int used_length_count(const uint8_t* lengths, int n) {
  while (n > 0 && lengths[n - 1] == 0) --n;
  return n;
}

void clear_frequencies(StaticEncoder& s) {
  std::memset(s.symbol_freq, 0, kSymbolCount * sizeof(uint16_t));
  std::memset(s.position_freq, 0, kPositionClasses * sizeof(uint16_t));
}

inline void write_precode(Engine& e, int symbol) {
  e.write_code(e.tables->short_lengths[symbol], e.tables->short_codes[symbol]);
}

// The buffered items, each as its symbol code and, for a match, the class
// code and the extra bits.  Codes of length 0 (the only symbol or class of
// the block) send nothing.  After an overflow nothing more goes out, so the
// rest of the block is not looked at.
void write_items(Engine& e, StaticEncoder& s) {
  const HuffmanTables& t = *e.tables;
  const uint8_t* p = s.buffer;
  const uint8_t* const end = s.buffer + s.write_pos;
  CodeBatch bits(e);
  while (p < end) {
    const unsigned flags = *p++;
    for (unsigned mask = 0x80; mask != 0 && p < end; mask >>= 1) {
      if (flags & mask) {
        const unsigned symbol = 256u + p[0];
        const unsigned word = p[1] | (p[2] << 8);
        p += 3;
        const unsigned j = word & 15;
        if (!bits.put(t.symbol_lengths[symbol], s.symbol_codes[symbol]) ||
            !bits.put(t.short_lengths[j], t.short_codes[j]) ||
            (j >= 2 && !bits.put(static_cast<int>(j - 1), static_cast<uint16_t>(word & 0xFFF0)))) {
          return;
        }
      } else {
        const unsigned symbol = *p++;
        if (!bits.put(t.symbol_lengths[symbol], s.symbol_codes[symbol])) return;
      }
    }
  }
  bits.finish();
}

}  // namespace

void count_precode_freq(StaticEncoder& s, const uint8_t* lengths) {
  std::memset(s.precode_freq, 0, kPreCodeCount * sizeof(uint16_t));
  const int m = used_length_count(lengths, kSymbolCount);
  int i = 0;
  while (i < m) {
    const int length = lengths[i++];
    if (length != 0) {
      ++s.precode_freq[length + 2];
      continue;
    }
    int zeros = 1;
    while (i < m && lengths[i] == 0) {
      ++i;
      ++zeros;
    }
    if (zeros <= 2) {
      s.precode_freq[0] = static_cast<uint16_t>(s.precode_freq[0] + zeros);
    } else if (zeros <= 18) {
      ++s.precode_freq[1];
    } else if (zeros == 19) {
      ++s.precode_freq[0];
      ++s.precode_freq[1];
    } else {
      ++s.precode_freq[2];
    }
  }
}

void write_short_lengths(Engine& e, int alphabet_size, int count_width, int zero_run_index) {
  const uint8_t* lengths = e.tables->short_lengths;
  const int n = used_length_count(lengths, alphabet_size);
  e.write_bits(count_width, static_cast<uint16_t>(n));
  int i = 0;
  while (i < n) {
    const int length = lengths[i++];
    if (length <= 6) {
      e.write_bits(3, static_cast<uint16_t>(length));
    } else {
      // The escape 111, then length - 7 ones, then a 0.
      e.write_bits(length - 3, static_cast<uint16_t>((1u << (length - 3)) - 2));
    }
    if (i == zero_run_index) {
      // Up to three zero lengths behind it (symbols 3 to 5), counted even
      // past the last nonzero length: the reader skips them all the same.
      int zeros = 0;
      while (i < 6 && lengths[i] == 0) {
        ++i;
        ++zeros;
      }
      e.write_bits(2, static_cast<uint16_t>(zeros));
    }
  }
}

void write_symbol_lengths(Engine& e) {
  const uint8_t* lengths = e.tables->symbol_lengths;
  const int n = used_length_count(lengths, kSymbolCount);
  e.write_bits(9, static_cast<uint16_t>(n));
  int i = 0;
  while (i < n) {
    const int length = lengths[i++];
    if (length != 0) {
      write_precode(e, length + 2);
      continue;
    }
    int zeros = 1;
    while (i < n && lengths[i] == 0) {
      ++i;
      ++zeros;
    }
    if (zeros <= 2) {
      for (int z = 0; z < zeros; ++z) write_precode(e, 0);
    } else if (zeros <= 18) {
      write_precode(e, 1);
      e.write_bits(4, static_cast<uint16_t>(zeros - 3));
    } else if (zeros == 19) {
      write_precode(e, 0);
      write_precode(e, 1);
      e.write_bits(4, 15);
    } else {
      write_precode(e, 2);
      e.write_bits(9, static_cast<uint16_t>(zeros - 20));
    }
  }
}

void flush_block(Engine& e) {
  StaticEncoder& s = *e.static_encoder;
  HuffmanTables& t = *e.tables;
  s.builder.first_child = t.child_zero;
  s.builder.second_child = t.child_one;

  const int root = build_huffman_code(s.builder, kSymbolCount, s.symbol_freq, t.symbol_lengths, s.symbol_codes);
  // The root's frequency is the number of items in the block.
  e.write_bits(16, s.symbol_freq[root]);
  if (root >= kSymbolCount) {
    count_precode_freq(s, t.symbol_lengths);
    const int precode_root =
        build_huffman_code(s.builder, kPreCodeCount, s.precode_freq, t.short_lengths, t.short_codes);
    if (precode_root >= kPreCodeCount) {
      write_short_lengths(e, kPreCodeCount, 5, 3);
    } else {
      e.write_bits(10, static_cast<uint16_t>(precode_root));  // count 0, single value
    }
    write_symbol_lengths(e);
  } else {
    // Pre-code count 0 with value 0, then symbol-length count 0 with the
    // one symbol as the value.
    e.write_bits(14, 0);
    e.write_bits(14, static_cast<uint16_t>(root));
  }

  const int position_root =
      build_huffman_code(s.builder, kPositionClasses, s.position_freq, t.short_lengths, t.short_codes);
  if (position_root >= kPositionClasses) {
    write_short_lengths(e, kPositionClasses, 4, -1);
  } else {
    e.write_bits(8, static_cast<uint16_t>(position_root));  // count 0, single value
  }

  write_items(e, s);
  clear_frequencies(s);
}

void static_encode_begin(Engine& e) {
  StaticEncoder& s = *e.static_encoder;
  clear_frequencies(s);
  s.write_pos = 0;
  s.buffer[0] = 0;
  s.flag_mask = 1;
  e.start_bit_output();
}

void static_encode_symbol(Engine& e, uint16_t code, uint16_t position) {
  buffer_item(e, *e.static_encoder, code, position);
}

void static_encode_finish(Engine& e) {
  if (e.static_encoder->stage != nullptr) {
    finish_block_stage(e);
    return;
  }
  if (e.output_overflow) return;
  flush_block(e);
  e.write_code(7, 0);  // pads and emits the last partial byte
}

}  // namespace qz::codec

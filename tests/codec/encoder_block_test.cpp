// The bit writer with its budget, the block head's length forms, the symbol
// buffer's fill limit, and whole encoding jobs at the edges (empty input,
// input that does not compress).
#include <cstring>
#include <string>

#include "encoder_test_support.h"

namespace qz::codec::encoder_test {
namespace {

std::string bit_string(const Bytes& bytes, size_t count) {
  BitSource src(bytes);
  std::string s;
  for (size_t i = 0; i < count; ++i) s += src.bit() ? '1' : '0';
  return s;
}

class BlockTest : public EncoderTest {
 protected:
  void SetUp() override {
    EncoderTest::SetUp();
    engine.prepare_encoder(kStatic5);
  }
  Engine engine;
  Scratch scratch;
};

TEST_F(BlockTest, BitWriterPacksMostSignificantFirst) {
  BitSink sink(engine, scratch);
  engine.write_bits(3, 5);         // 101
  engine.write_code(7, 0xE000);    // 1110000
  EXPECT_EQ(engine.spare_bits, 6);  // 10 bits sent: one byte out, two bits held
  engine.write_bits(6, 0x2A);      // 101010: fills the spare byte exactly
  EXPECT_EQ(engine.spare_bits, 8);
  EXPECT_EQ(engine.spare_byte, 0);
  engine.write_bits(16, 0x1234);
  engine.write_bits(1, 1);
  EXPECT_EQ(sink.finish(), (Bytes{0xBC, 0x2A, 0x12, 0x34, 0x80}));
}

TEST_F(BlockTest, BudgetStopsOutputAtTheFirstByteBeyondIt) {
  BitSink sink(engine, scratch, 2);
  engine.write_code(16, 0xABCD);  // exactly the budget
  EXPECT_FALSE(engine.output_overflow);
  engine.write_code(5, 0xF800);   // held, no byte yet
  EXPECT_FALSE(engine.output_overflow);
  const uint8_t byte = engine.spare_byte;
  const uint8_t bits = engine.spare_bits;
  engine.write_code(16, 0xFFFF);  // would emit a third byte
  EXPECT_TRUE(engine.output_overflow);
  EXPECT_EQ(engine.packed_left, 0);
  EXPECT_EQ(engine.spare_byte, byte);
  EXPECT_EQ(engine.spare_bits, bits);
  EXPECT_EQ(sink.finish(), (Bytes{0xAB, 0xCD}));

  // A budget that runs out in the middle of one code: the bytes before the
  // boundary still go out.
  BitSink partial(engine, scratch, 1);
  engine.write_bits(4, 0xA);
  engine.write_code(16, 0x5C3F);  // 1010 0101 1100 0011 1111: two bytes due
  EXPECT_TRUE(engine.output_overflow);
  EXPECT_EQ(partial.finish(false), (Bytes{0xA5}));
}

TEST_F(BlockTest, ShortLengthsUseTheEscapeFormAndTheZeroRun) {
  HuffmanTables& t = *engine.tables;
  std::memset(t.short_lengths, 0, sizeof t.short_lengths);
  const uint8_t precode[] = {7, 0, 2, 0, 0, 16};
  std::memcpy(t.short_lengths, precode, sizeof precode);
  BitSink sink(engine, scratch);
  write_short_lengths(engine, kPreCodeCount, 5, 3);
  EXPECT_EQ(bit_string(sink.finish(), 5 + 4 + 3 + 3 + 2 + 13),
            "00110"            // count 6
            "1110"             // 7: escape and a 0
            "000"              // 0
            "010"              // 2, the third length
            "10"               // then two zero lengths
            "1111111111110");  // 16: escape, nine ones, a 0

  // Without a zero-run index the zeros are written one by one.
  std::memset(t.short_lengths, 0, sizeof t.short_lengths);
  const uint8_t positions[] = {1, 0, 0, 3, 8};
  std::memcpy(t.short_lengths, positions, sizeof positions);
  BitSink sink2(engine, scratch);
  write_short_lengths(engine, kPositionClasses, 4, -1);
  EXPECT_EQ(bit_string(sink2.finish(), 4 + 4 * 3 + 5), "0101" "001" "000" "000" "011" "11110");
}

// Reads one pre-code symbol with the lengths and codes the engine holds.
int read_precode(BitSource& src, const HuffmanTables& t) {
  unsigned value = 0;
  for (int len = 1; len <= 16; ++len) {
    value = (value << 1) | src.bit();
    for (int s = 0; s < kPreCodeCount; ++s) {
      if (t.short_lengths[s] == len && (t.short_codes[s] >> (16 - len)) == static_cast<int>(value)) return s;
    }
  }
  return -1;
}

TEST_F(BlockTest, ZeroRunsOfSymbolLengthsTakeTheirFourForms) {
  struct Case {
    int zeros;
    std::vector<int> symbols;  // pre-code symbols sent for the run
    int extra_bits;
    unsigned extra;
  };
  const std::vector<Case> cases = {
      {1, {0}, 0, 0},       {2, {0, 0}, 0, 0},  {3, {1}, 4, 0},      {18, {1}, 4, 15},
      {19, {0, 1}, 4, 15},  {20, {2}, 9, 0},    {400, {2}, 9, 380},
  };
  HuffmanTables& t = *engine.tables;
  StaticEncoder& s = *engine.static_encoder;
  s.builder.first_child = t.child_zero;
  s.builder.second_child = t.child_one;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zeros);
    // Lengths 1 and 1 around the run: a two-symbol code with a gap.
    std::memset(t.symbol_lengths, 0, sizeof t.symbol_lengths);
    t.symbol_lengths[0] = 1;
    t.symbol_lengths[c.zeros + 1] = 1;
    count_precode_freq(s, t.symbol_lengths);
    uint16_t expected_freq[kPreCodeCount] = {};
    expected_freq[3] = 2;
    for (int sym : c.symbols) ++expected_freq[sym];
    EXPECT_EQ(0, std::memcmp(s.precode_freq, expected_freq, sizeof expected_freq));

    ASSERT_GE(build_huffman_code(s.builder, kPreCodeCount, s.precode_freq, t.short_lengths, t.short_codes),
              kPreCodeCount);
    BitSink sink(engine, scratch);
    write_symbol_lengths(engine);
    const Bytes bytes = sink.finish();
    BitSource src(bytes);
    EXPECT_EQ(src.bits(9), static_cast<unsigned>(c.zeros + 2));
    EXPECT_EQ(read_precode(src, t), 3);
    for (int sym : c.symbols) EXPECT_EQ(read_precode(src, t), sym);
    EXPECT_EQ(src.bits(c.extra_bits), c.extra);
    EXPECT_EQ(read_precode(src, t), 3);
  }
}

TEST_F(BlockTest, BlockOfOneSymbolUsesTheSingleValueForms) {
  struct Case {
    uint16_t code;
    uint16_t position;
    unsigned count;
  };
  for (const Case c : {Case{'a', 0, 1000}, Case{509, 0, 77}}) {
    SCOPED_TRACE(c.code);
    BitSink sink(engine, scratch);
    static_encode_begin(engine);
    for (unsigned i = 0; i < c.count; ++i) static_encode_symbol(engine, c.code, c.position);
    static_encode_finish(engine);
    const Bytes bytes = sink.finish(false);
    // 16 + 14 + 14 + 8 bits of head, no bits for the items, padded.
    ASSERT_EQ(bytes.size(), 7u);
    BitSource src(bytes);
    EXPECT_EQ(src.bits(16), c.count);
    EXPECT_EQ(src.bits(5), 0u);  // pre-code count 0
    EXPECT_EQ(src.bits(5), 0u);  // its single value 0
    EXPECT_EQ(src.bits(9), 0u);  // symbol-length count 0
    EXPECT_EQ(src.bits(9), c.code);
    EXPECT_EQ(src.bits(4), 0u);  // position count 0
    EXPECT_EQ(src.bits(4), 0u);  // class 0 (matches) or no class (literals)
    EXPECT_EQ(src.bits(4), 0u);  // padding
  }
}

TEST_F(BlockTest, BlockIsWrittenWhenAGroupWouldStartAtTheFillLimit) {
  // Literal groups take 9 bytes; the first group at or past the limit
  // flushes.  Match groups take 25 bytes.
  struct Case {
    size_t free_block;  // 0: ample, 16,384 bytes of buffer
    bool matches;
    unsigned first_block;
  };
  const Case cases[] = {
      {0, false, 1818 * 8},       // limit 16,360: groups start at 0, 9, ..., 16,353
      {100000, false, 851 * 8},   // limit 7,656: the last group starts at 7,650
      {0, true, 655 * 8},         // 654 * 25 = 16,350 < 16,360 <= 655 * 25
      {100000, true, 307 * 8},    // 306 * 25 = 7,650 < 7,656
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_block);
    platform::set_largest_free_block_for_tests(c.free_block);
    engine.prepare_encoder(kStatic5);
    BitSink sink(engine, scratch);
    static_encode_begin(engine);
    for (unsigned i = 0; i <= c.first_block; ++i) {
      if (c.matches) {
        static_encode_symbol(engine, static_cast<uint16_t>(256 + i % 200), static_cast<uint16_t>(i % 4000));
      } else {
        static_encode_symbol(engine, static_cast<uint16_t>(i % 251), 0);
      }
    }
    // One item past the first block: its head is out, the second is not.
    EXPECT_GT(engine.static_encoder->write_pos, 0u);
    const Bytes bytes = sink.finish();
    BitSource src(bytes);
    EXPECT_EQ(src.bits(16), c.first_block);
  }
}

TEST_F(BlockTest, EmptyInputWritesNothingAndOverflowsAtOnce) {
  const Encoded e = encode(engine, {}, scratch);
  EXPECT_EQ(e.packed_size, 0u);
  EXPECT_TRUE(e.overflow);
  EXPECT_TRUE(e.packed.empty());
  EXPECT_EQ(e.crc, 0);
}

TEST_F(BlockTest, IncompressibleInputStopsExactlyAtItsSize) {
  for (size_t n : {1ul, 2ul, 100ul, 70000ul}) {
    SCOPED_TRACE(n);
    const Bytes data = random_bytes(n, static_cast<uint32_t>(n));
    const Encoded e = encode(engine, data, scratch);
    EXPECT_TRUE(e.overflow);
    EXPECT_EQ(e.packed_size, n);
    EXPECT_EQ(e.packed.size(), n);  // never more than the input's size
  }
}

TEST_F(BlockTest, CompressibleInputFitsItsBudget) {
  const Bytes data(5000, 'z');
  const Encoded e = encode(engine, data, scratch);
  EXPECT_FALSE(e.overflow);
  EXPECT_EQ(e.packed_size, e.packed.size());
  EXPECT_LT(e.packed_size, 40u);
  Crc16 reference;
  EXPECT_EQ(e.crc, reference.update(data.data(), data.size()));
}

TEST_F(BlockTest, ReadFailureOfTheInputIsFatal) {
  // A stream open for writing only cannot be read.
  const std::string path = scratch.path("write_only.bin");
  platform::Stream* in = platform::create_stream(path.c_str(), 0x20);
  platform::Stream* out = platform::create_stream(scratch.path("out.bin").c_str(), 0x20);
  CoderJob job;
  job.input = in;
  job.output = out;
  job.original_size = 100;
  try {
    encode_job(engine, job);
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, Fatal::read_error);
  }
  platform::close_stream(in);
  platform::close_stream(out);
}

}  // namespace
}  // namespace qz::codec::encoder_test

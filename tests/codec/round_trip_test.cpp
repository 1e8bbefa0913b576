// Encoding and decoding real files of this machine, with the large and the
// small-memory configuration: every byte comes back, the CRCs agree, and
// what does not compress comes back as "store it".
#include <algorithm>
#include <filesystem>

#include "encoder_test_support.h"

namespace qz::codec::encoder_test {
namespace {

struct Sample {
  std::string name;
  Bytes data;
};

// Text, source, binaries, long runs, data longer than two dictionaries.
std::vector<Sample> corpus() {
  std::vector<Sample> out;
  auto add_file = [&](const std::string& path, size_t limit) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    Bytes data = read_bytes(path);
    if (data.size() > limit) data.resize(limit);
    if (!data.empty()) out.push_back({path, std::move(data)});
  };
  const char* files[] = {
      "/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
      "/usr/include/stdio.h",             "/usr/bin/bash",
      "/usr/bin/ls",                      "/etc/services",
  };
  for (const char* f : files) add_file(f, 400000);
  std::error_code ec;
  for (const auto& version : std::filesystem::directory_iterator("/usr/include/c++", ec)) {
    add_file((version.path() / "bits/stl_tree.h").string(), 400000);
    break;
  }
  // Some sources of our own, whatever is there.
  for (const auto& entry : std::filesystem::directory_iterator(QZ_SOURCE_DIR "/src/codec", ec)) {
    if (out.size() > 20) break;
    add_file(entry.path().string(), 400000);
  }

  Bytes runs;
  for (int i = 0; i < 40; ++i) runs.insert(runs.end(), 100 + i * 97, static_cast<uint8_t>(i % 3));
  out.push_back({"runs", runs});
  out.push_back({"one byte repeated", Bytes(70000, 0)});
  Bytes periodic;
  for (int i = 0; i < 50000; ++i) periodic.push_back(static_cast<uint8_t>("abcdefg"[i % 7]));
  out.push_back({"period 7", periodic});
  // Repeats at every distance up to the dictionary and just beyond it.
  Bytes far = random_bytes(9000, 1);
  for (size_t back : {8191ul, 8192ul, 8193ul, 4095ul, 4096ul, 1ul, 2ul, 3ul}) {
    for (int k = 0; k < 600; ++k) far.push_back(far[far.size() - back]);
    const Bytes noise = random_bytes(50, static_cast<uint32_t>(back));
    far.insert(far.end(), noise.begin(), noise.end());
  }
  out.push_back({"far repeats", far});
  Bytes text_and_noise = to_bytes("mostly text, ");
  while (text_and_noise.size() < 40000) {
    text_and_noise.insert(text_and_noise.end(), text_and_noise.begin(), text_and_noise.begin() + 13);
    const Bytes noise = random_bytes(7, static_cast<uint32_t>(text_and_noise.size()));
    text_and_noise.insert(text_and_noise.end(), noise.begin(), noise.end());
  }
  out.push_back({"text and noise", text_and_noise});
  out.push_back({"random", random_bytes(30000, 3)});
  return out;
}

class RoundTripTest : public EncoderTest {
 protected:
  // Encodes `data` from a file into a file; when it compresses, decodes it
  // and compares.
  void round_trip(const Sample& s, int method, uint16_t dictionary_bits) {
    SCOPED_TRACE(s.name);
    const std::string source = scratch.path("source.bin");
    const std::string packed = scratch.path("packed.bin");
    const std::string restored = scratch.path("restored.bin");
    write_bytes(source, s.data);

    platform::Stream* in = platform::open_stream(source.c_str(), "rb");
    platform::Stream* out = platform::create_stream(packed.c_str(), 0x20);
    ASSERT_TRUE(in != nullptr && out != nullptr);
    CoderJob job;
    job.input = in;
    job.output = out;
    job.original_size = static_cast<uint32_t>(s.data.size());
    encode_job(engine, job);
    const uint16_t encoded_crc = job.crc;
    const bool overflow = engine.output_overflow;
    ASSERT_EQ(platform::close_stream(out), 0);
    platform::close_stream(in);
    Crc16 reference;
    EXPECT_EQ(encoded_crc, reference.update(s.data.data(), s.data.size()));
    const Bytes packed_bytes = read_bytes(packed);
    EXPECT_EQ(packed_bytes.size(), job.packed_size);
    if (overflow) {
      EXPECT_EQ(job.packed_size, job.original_size);
      return;
    }
    ASSERT_LT(job.packed_size, job.original_size);
    total_in += s.data.size();
    total_packed += job.packed_size;

    platform::Stream* pin = platform::open_stream(packed.c_str(), "rb");
    platform::Stream* pout = platform::create_stream(restored.c_str(), 0x20);
    ASSERT_TRUE(pin != nullptr && pout != nullptr);
    CoderJob back;
    back.input = pin;
    back.output = pout;
    back.original_size = job.original_size;
    back.packed_size = job.packed_size;
    back.method = static_cast<uint16_t>(method);
    back.dictionary_bits = dictionary_bits;
    decode_job(engine, back);
    EXPECT_EQ(back.crc, encoded_crc);
    ASSERT_EQ(platform::close_stream(pout), 0);
    platform::close_stream(pin);
    const Bytes restored_bytes = read_bytes(restored);
    ASSERT_EQ(restored_bytes.size(), s.data.size());
    EXPECT_TRUE(restored_bytes == s.data) << "restored bytes differ";
  }

  Engine engine;
  Scratch scratch;
  size_t total_in = 0;
  size_t total_packed = 0;
};

TEST_F(RoundTripTest, LargeConfigurationRestoresEveryFile) {
  ASSERT_EQ(engine.prepare_encoder(kStatic5), kStatic5);
  const auto samples = corpus();
  ASSERT_GT(samples.size(), 8u);
  for (const Sample& s : samples) round_trip(s, kStatic5, 13);
  EXPECT_GT(total_in, 0u);
  EXPECT_LT(total_packed * 2, total_in);  // the corpus is mostly compressible
}

TEST_F(RoundTripTest, SmallConfigurationRestoresEveryFile) {
  platform::set_largest_free_block_for_tests(120000);
  ASSERT_EQ(engine.prepare_encoder(kStatic5), kStatic4);
  for (const Sample& s : corpus()) round_trip(s, kStatic4, 12);
}

TEST_F(RoundTripTest, OldMethodRestoresEveryFile) {
  // The parse with 60-byte matches and a 4096-byte dictionary, through the
  // "-qz1-" coder's row.
  ASSERT_EQ(engine.prepare_encoder(kAdaptive1), kAdaptive1);
  for (const Sample& s : corpus()) round_trip(s, kAdaptive1, 12);
  EXPECT_GT(total_in, 0u);
}

TEST_F(RoundTripTest, SmallestLargeBufferMakesManyBlocks) {
  // 4,096 bytes of symbol buffer: blocks of a few thousand items.
  platform::set_largest_free_block_for_tests(152576);
  ASSERT_EQ(engine.prepare_encoder(kStatic5), kStatic5);
  const auto samples = corpus();
  for (size_t i = 0; i < samples.size(); i += 3) round_trip(samples[i], kStatic5, 13);
}

TEST_F(RoundTripTest, DecodingInBetweenDoesNotDisturbTheNextEncoding) {
  platform::set_largest_free_block_for_tests(120000);
  ASSERT_EQ(engine.prepare_encoder(kStatic5), kStatic4);
  const auto samples = corpus();
  // The decoder sets the dictionary from its job; the next encoding goes
  // back to the prepared one.
  for (const Sample& s : samples) {
    if (s.name == "period 7" || s.name == "runs") round_trip(s, kStatic4, 12);
  }
  EXPECT_GT(total_in, 0u);
  EXPECT_EQ(engine.dictionary_size, 4096);
}

}  // namespace
}  // namespace qz::codec::encoder_test

// The built-in blocks: the checked-in usage block is what the packer makes
// of tools/usage.txt today, and decode_block gives the text back, to a
// stream or into the engine's window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "block_packer.h"
#include "codec/engine.h"
#include "format/builtin_block.h"
#include "platform/stream.h"
#include "shared/services.h"
#include "support/qz_test.h"

namespace qz {
namespace {

// Packs the usage text and compares the result with the source file and array in the tree, then
// unpacks blocks and compares the bytes with their input. A block starts with four header bytes
// holding two little-endian sizes, packed then original. Decoding leaves its output in the shared
// engine window when no stream is given, so a test must read the window before the next decode.
// The tick handler is shared too and has to be cleared after use.
std::vector<uint8_t> usage_text() {
  std::string text = test::read_file(std::string(QZ_SOURCE_DIR) + "/tools/usage.txt");
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(BuiltinBlock, UsageBlockSourceIsNotStale) {
  std::string error;
  // An empty result means failure, with the reason in error; the assertion stops here so that the
  // later memcmp has data.
  std::vector<uint8_t> block = packer::make_block(usage_text(), &error);
  ASSERT_FALSE(block.empty()) << error;
  std::string expected = packer::block_source(block, "kUsageBlock", "usage.txt");
  std::string checked_in = test::read_file(std::string(QZ_SOURCE_DIR) + "/src/format/usage_block.cpp");
  EXPECT_EQ(checked_in, expected)
      << "src/format/usage_block.cpp is stale: build the target update_builtin_blocks";
  // And the compiled block is that source.
  ASSERT_GE(block.size(), 4u);
  EXPECT_EQ(std::memcmp(kUsageBlock, block.data(), block.size()), 0);
}

TEST(BuiltinBlock, UsageTextIsCrLfLinesWithTheCommandAndOptionLists) {
  std::vector<uint8_t> bytes = usage_text();
  std::string text(bytes.begin(), bytes.end());
  // Guards the substr below: with fewer than two bytes, size() - 2 would wrap around and substr
  // would throw.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    // A line feed at index 0 has no byte before it, so text[at - 1] would read outside the string.
    ASSERT_GT(at, 0u);
    EXPECT_EQ(text[at - 1], '\r') << "bare line feed at byte " << at;
  }
  size_t commands = text.find("<command>");
  size_t options = text.find("<option>");
  ASSERT_NE(commands, std::string::npos);
  ASSERT_NE(options, std::string::npos);
  EXPECT_LT(commands, options);
  EXPECT_NE(text.find("qz <command> [-option[-+012|WDIR]] <archive>[.ECS] [DIR/] [files...]"), std::string::npos);
}

TEST(BuiltinBlock, DecodesToAStreamAndIntoTheWindow) {
  const std::vector<uint8_t> text = usage_text();
  const uint16_t original = static_cast<uint16_t>(kUsageBlock[2] | (kUsageBlock[3] << 8));
  ASSERT_EQ(original, text.size());

  // Nothing of the progress display is drawn while a block decodes.
  static int ticks = 0;
  // ticks is static so that the lambda can use it without a capture, which keeps it convertible to
  // a plain function pointer.
  set_tick_handler([](uint8_t) { ++ticks; });

  test::TempDir dir;
  std::string path = dir / "usage.out";
  platform::Stream* s = platform::create_stream(path.c_str(), 0x20);
  ASSERT_NE(s, nullptr);
  s->print("before ");  // buffered output keeps its place in front
  decode_block(s, kUsageBlock);
  s->print(" after");
  // Closing comes before the read, so buffered output has reached the file.
  ASSERT_EQ(platform::close_stream(s), 0);
  EXPECT_EQ(dir.read("usage.out"), "before " + std::string(text.begin(), text.end()) + " after");

  decode_block(nullptr, kUsageBlock);
  const uint8_t* window = codec::the_engine().window;
  EXPECT_EQ(std::vector<uint8_t>(window, window + original), text);
  EXPECT_EQ(ticks, 0);
  progress_tick(0);  // and the display's handler is back afterwards
  EXPECT_EQ(ticks, 1);
  // Later tests in this process must not keep calling this test's counter.
  set_tick_handler(nullptr);
}

TEST(BuiltinBlock, PackerTakesABinaryImageAndRefusesWhatABlockCannotHold) {
  // A stub-sized binary image, poorly compressible.
  std::vector<uint8_t> image(1913);
  // The fixed seed and unsigned wraparound give the same bytes on each run.
  uint32_t x = 12345;
  for (size_t i = 0; i < image.size(); ++i) {
    x = x * 1103515245u + 12345u;
    image[i] = i % 5 == 0 ? 0x90 : static_cast<uint8_t>(x >> 24);
  }
  std::string error;
  std::vector<uint8_t> block = packer::make_block(image, &error);
  ASSERT_FALSE(block.empty()) << error;
  EXPECT_LE(block.size() - 4, 4096u);
  decode_block(nullptr, block.data());
  const uint8_t* window = codec::the_engine().window;
  EXPECT_EQ(std::vector<uint8_t>(window, window + image.size()), image);

  // 65536 does not fit the 16-bit original size. A run of one letter packs small, so the packed
  // limit is not what refuses it.
  EXPECT_TRUE(packer::make_block(std::vector<uint8_t>(65536, 'a'), &error).empty());
  EXPECT_NE(error.find("65535"), std::string::npos);
  std::vector<uint8_t> noise(6000);
  // Carries on the same sequence; 6000 is well under 65535, so here the packed size decides.
  for (auto& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  EXPECT_TRUE(packer::make_block(noise, &error).empty());  // more than 4096 packed
  EXPECT_NE(error.find("4096"), std::string::npos);
}

}  // namespace
}  // namespace qz

// The self-extractor's stub: the checked-in image is what tools/stub/stub.asm
// assembles to, the checked-in block is what the packer makes of it, and the
// image holds the fixed places that the S command patches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "block_packer.h"
#include "codec/engine.h"
#include "format/stub_block.h"
#include "support/qz_test.h"

namespace qz {
namespace {

std::vector<uint8_t> checked_in_image() {
  std::string bytes = test::read_file(std::string(QZ_SOURCE_DIR) + "/tools/stub/stub.bin");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

uint16_t word_at(const std::vector<uint8_t>& v, size_t at) {
  return static_cast<uint16_t>(v[at] | (v[at + 1] << 8));
}

TEST(StubBlock, ImageIsWhatTheAssemblerMakesOfTheSource) {
  if (std::system("command -v nasm >/dev/null 2>&1") != 0) GTEST_SKIP() << "nasm is not installed";
  test::TempDir dir;
  const std::string out = dir / "stub.bin";
  const std::string command = "nasm -f bin -o '" + out + "' '" + std::string(QZ_SOURCE_DIR) +
                              "/tools/stub/stub.asm'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(test::files_equal(out, std::string(QZ_SOURCE_DIR) + "/tools/stub/stub.bin"))
      << "tools/stub/stub.bin is stale: run tools/stub/build.sh";
}

TEST(StubBlock, BlockSourceIsWhatThePackerMakesOfTheImage) {
  std::string error;
  std::vector<uint8_t> block = packer::make_block(checked_in_image(), &error);
  ASSERT_FALSE(block.empty()) << error;
  std::string expected = packer::block_source(block, "kStubBlock", "stub.bin");
  EXPECT_EQ(test::read_file(std::string(QZ_SOURCE_DIR) + "/src/format/stub_block.cpp"), expected)
      << "src/format/stub_block.cpp is stale: run tools/stub/build.sh";
  EXPECT_EQ(std::memcmp(kStubBlock, block.data(), block.size()), 0);
  // A block is decoded as a job from memory, which reads at most 4096 bytes.
  EXPECT_LE(block[0] | (block[1] << 8), kBuiltinMaxPacked);
}

TEST(StubBlock, DecodesToTheImageWithItsFixedPlaces) {
  const std::vector<uint8_t> image = checked_in_image();
  ASSERT_EQ(image.size(), kStubFullSize);
  ASSERT_EQ(kStubBlock[2] | (kStubBlock[3] << 8), static_cast<int>(kStubFullSize));
  decode_block(nullptr, kStubBlock);
  const uint8_t* window = codec::the_engine().window;
  ASSERT_EQ(std::vector<uint8_t>(window, window + kStubFullSize), image);

  EXPECT_EQ(image[kStubVariantAt], 'L');
  EXPECT_EQ(std::memcmp(&image[kStubNameAt], "FILENAME.EXT", kStubNameField), 0);
  EXPECT_EQ(word_at(image, kStubFirstHeaderAt), kStubHeaderSize + kStubFullSize);
  // Each fixed place is a near call into the code that the small variant
  // leaves out.
  for (size_t at : kStubDirectoryCallsAt) {
    ASSERT_EQ(image[at], 0xE8) << "no call at " << at;
    const size_t target = (at + 3 + word_at(image, at + 1)) & 0xFFFF;
    EXPECT_GE(target, kStubSmallSize) << "call at " << at;
    EXPECT_LT(target, kStubFullSize) << "call at " << at;
  }
}

}  // namespace
}  // namespace qz

// Replays every seed in corpus/<target>/ (the archive targets share the
// seeds of fuzz_test_run) and every crash fixture in regressions/<target>/
// through the target bodies, so that the ordinary
// test build (and its sanitizer build) runs each of them: no input may
// crash, leak, hit undefined behaviour or hang.  The seeds are also held to
// what they claim: a decoder seed crc_XXXX_* decodes to that CRC, and an
// archive seed valid_* tests clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "codec/coder_job.h"
#include "decode_target.h"
#include "archive_run.h"

namespace qz::fuzz {
int fuzz_header(const uint8_t* data, size_t size);
int fuzz_test_run(const uint8_t* data, size_t size);
int fuzz_list_run(const uint8_t* data, size_t size);
int fuzz_extract_run(const uint8_t* data, size_t size);
int fuzz_delete_run(const uint8_t* data, size_t size);
int fuzz_add_run(const uint8_t* data, size_t size);
int fuzz_update_run(const uint8_t* data, size_t size);
int fuzz_decode_qz1(const uint8_t* data, size_t size);
int fuzz_decode_qz2(const uint8_t* data, size_t size);
int fuzz_decode_qz3(const uint8_t* data, size_t size);
int fuzz_decode_qz4(const uint8_t* data, size_t size);
int fuzz_decode_qz5(const uint8_t* data, size_t size);
int fuzz_decode_lzs(const uint8_t* data, size_t size);
int fuzz_decode_lz5(const uint8_t* data, size_t size);
}  // namespace qz::fuzz

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Target {
  const char* name;
  int (*run)(const uint8_t*, size_t);
  int method;  // the decoder's method number; -1 for the other targets
  const char* seeds = nullptr;  // the seed directory when it is another target's
};

const Target kOtherTargets[] = {
    {"fuzz_header", qz::fuzz::fuzz_header, -1},
    {"fuzz_test_run", qz::fuzz::fuzz_test_run, -1},
    {"fuzz_list_run", qz::fuzz::fuzz_list_run, -1, "fuzz_test_run"},
    {"fuzz_extract_run", qz::fuzz::fuzz_extract_run, -1, "fuzz_test_run"},
    {"fuzz_delete_run", qz::fuzz::fuzz_delete_run, -1, "fuzz_test_run"},
    {"fuzz_add_run", qz::fuzz::fuzz_add_run, -1, "fuzz_test_run"},
    {"fuzz_update_run", qz::fuzz::fuzz_update_run, -1, "fuzz_test_run"},
};
const Target kDecoderTargets[] = {
    {"fuzz_decode_qz1", qz::fuzz::fuzz_decode_qz1, qz::codec::kAdaptive1},
    {"fuzz_decode_qz2", qz::fuzz::fuzz_decode_qz2, qz::codec::kAdaptive2},
    {"fuzz_decode_qz3", qz::fuzz::fuzz_decode_qz3, qz::codec::kFixedTable},
    {"fuzz_decode_qz4", qz::fuzz::fuzz_decode_qz4, qz::codec::kStatic4},
    {"fuzz_decode_qz5", qz::fuzz::fuzz_decode_qz5, qz::codec::kStatic5},
    {"fuzz_decode_lzs", qz::fuzz::fuzz_decode_lzs, qz::codec::kLzs},
    {"fuzz_decode_lz5", qz::fuzz::fuzz_decode_lz5, qz::codec::kLz5},
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

// The regular files of a directory, sorted; none when it does not exist.
std::vector<fs::path> inputs_in(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& item : fs::directory_iterator(dir)) {
    if (item.is_regular_file() && item.path().filename().string()[0] != '.') files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

Bytes read_input(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string starts(const fs::path& path) { return path.filename().string(); }

class FuzzReplay : public ::testing::TestWithParam<Target> {
 protected:
  fs::path corpus() const {
    return fs::path(QZ_FUZZ_DIR) / "corpus" / (GetParam().seeds != nullptr ? GetParam().seeds : GetParam().name);
  }
  fs::path regressions() const { return fs::path(QZ_FUZZ_DIR) / "regressions" / GetParam().name; }
};

TEST_P(FuzzReplay, EverySeedAndRegressionRunsToItsEnd) {
  std::vector<fs::path> files = inputs_in(corpus());
  ASSERT_FALSE(files.empty()) << "no seeds in " << corpus() << " (run fuzz_make_seeds)";
  for (const fs::path& file : inputs_in(regressions())) files.push_back(file);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    Bytes input = read_input(file);
    // Empty inputs reach the target as a null pointer and size 0, as
    // libFuzzer may hand them over.
    EXPECT_EQ(GetParam().run(input.empty() ? nullptr : input.data(), input.size()), 0);
  }
}

// The seeds must stay what they are meant to be: valid streams that reach
// deep into each decoder, not bytes the first check throws out.
class DecoderSeeds : public FuzzReplay {};

TEST_P(DecoderSeeds, DecodeToTheCrcInTheirNames) {
  int checked = 0;
  for (const fs::path& file : inputs_in(corpus())) {
    const std::string name = starts(file);
    if (name.rfind("crc_", 0) != 0) continue;
    SCOPED_TRACE(name);
    const int expected = std::stoi(name.substr(4, 4), nullptr, 16);
    Bytes input = read_input(file);
    EXPECT_EQ(qz::fuzz::decode_outcome(static_cast<uint16_t>(GetParam().method), input.data(), input.size()),
              expected);
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no crc_ seeds in " << corpus();
}

// The archive seeds are shared by the three archive targets.
TEST(ArchiveSeeds, ValidOnesRunCleanUnderEveryCommand) {
  const fs::path dir = fs::path(QZ_FUZZ_DIR) / "corpus" / "fuzz_test_run";
  int checked = 0;
  for (const fs::path& file : inputs_in(dir)) {
    if (starts(file).rfind("valid_", 0) != 0) continue;
    Bytes input = read_input(file);
    // D deletes the "-qz1-" entries, so it has work only where there are some.
    const std::string name = starts(file);
    const bool has_qz1 = name.find("qz1") != std::string::npos || name.find("_all.ECS") != std::string::npos ||
                         name.find("stub") != std::string::npos;
    // T of an archive named .ECS that begins with other data (a stub) notes
    // it, with status 1: the other data may be a damaged first header.
    const bool has_prefix = name.find("stub") != std::string::npos;
    for (char command : {'T', 'V', 'X', 'D', 'A', 'U'}) {
      if (command == 'D' && !has_qz1) continue;
      SCOPED_TRACE(file.string() + " under " + command);
      const auto expected =
          command == 'T' && has_prefix ? qz::fuzz::RunOutcome::trouble : qz::fuzz::RunOutcome::clean;
      EXPECT_EQ(qz::fuzz::run_on_archive(command, input.data(), input.size()), expected);
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// A damaged copy of a valid archive is caught, not passed: the replay can
// tell a failing run from a clean one.
TEST(ArchiveSeeds, DamagedDataIsNotClean) {
  const fs::path seed = fs::path(QZ_FUZZ_DIR) / "corpus" / "fuzz_test_run" / "valid_level1_text_qz5.ECS";
  Bytes input = read_input(seed);
  ASSERT_GT(input.size(), 80u);
  input[input.size() - 8] ^= 0x55;  // inside the packed data, before the end byte
  EXPECT_NE(qz::fuzz::run_on_archive('T', input.data(), input.size()), qz::fuzz::RunOutcome::clean);
}

// Entries that claim far more output than the run may produce end at the
// budget instead of running for minutes.
TEST(ArchiveSeeds, HugeClaimsEndAtTheBudgetOrAsBroken) {
  const fs::path fixture =
      fs::path(QZ_FUZZ_DIR) / "regressions" / "fuzz_test_run" / "timeout-huge_original_size_tiny_qz5_data";
  Bytes input = read_input(fixture);
  ASSERT_FALSE(input.empty());
  EXPECT_NE(qz::fuzz::run_on_archive('T', input.data(), input.size()), qz::fuzz::RunOutcome::clean);
}

std::string target_name(const ::testing::TestParamInfo<Target>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Others, FuzzReplay, ::testing::ValuesIn(kOtherTargets), target_name);
INSTANTIATE_TEST_SUITE_P(Decoders, FuzzReplay, ::testing::ValuesIn(kDecoderTargets), target_name);
INSTANTIATE_TEST_SUITE_P(Decoders, DecoderSeeds, ::testing::ValuesIn(kDecoderTargets), target_name);

}  // namespace

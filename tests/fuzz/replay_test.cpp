// Replays every seed in corpus/<target>/ (the archive targets share the
// seeds of fuzz_test_run) and every crash fixture in regressions/<target>/
// through the target bodies, so that the ordinary
// test build (and its sanitizer build) runs each of them: no input may
// crash, leak, hit undefined behaviour or hang.  The seeds are also held to
// what they claim: a decoder seed crc_XXXX_* decodes to that CRC, and an
// archive seed valid_* tests clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "codec/coder_job.h"
#include "format/entry_header.h"
#include "platform/stream.h"
#include "shared/messages.h"
#include "decode_target.h"
#include "archive_run.h"

namespace qz::fuzz {
int fuzz_header(const uint8_t* data, size_t size);
int fuzz_test_run(const uint8_t* data, size_t size);
int fuzz_list_run(const uint8_t* data, size_t size);
int fuzz_extract_run(const uint8_t* data, size_t size);
int fuzz_decode_ahead(const uint8_t* data, size_t size);
int fuzz_delete_run(const uint8_t* data, size_t size);
int fuzz_add_run(const uint8_t* data, size_t size);
int fuzz_update_run(const uint8_t* data, size_t size);
int fuzz_split_search(const uint8_t* data, size_t size);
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
    {"fuzz_decode_ahead", qz::fuzz::fuzz_decode_ahead, -1, "fuzz_test_run"},
    {"fuzz_delete_run", qz::fuzz::fuzz_delete_run, -1, "fuzz_test_run"},
    {"fuzz_add_run", qz::fuzz::fuzz_add_run, -1, "fuzz_test_run"},
    {"fuzz_update_run", qz::fuzz::fuzz_update_run, -1, "fuzz_test_run"},
    {"fuzz_split_search", qz::fuzz::fuzz_split_search, -1},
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

// Every input that once failed ends as it ends today, pinned: the outcome,
// the fatal error that decided it and the exit status, under its own
// target's command and under A and U.  A regression file without a row
// here fails, so that each new one gets its outcome written down.
struct Pinned {
  const char* target;
  const char* file;
  char command;
  qz::fuzz::RunOutcome outcome;
  int exit_status;
  qz::Fatal role;  // for a fatal outcome
};

using O = qz::fuzz::RunOutcome;
const Pinned kPinned[] = {
    // A second header whose size leads back to the first: broken.
    {"fuzz_test_run", "loop_back_from_second_header", 'T', O::fatal, 0, qz::Fatal::broken_archive},
    {"fuzz_list_run", "loop_back_from_second_header", 'V', O::fatal, 0, qz::Fatal::broken_archive},
    {"fuzz_extract_run", "loop_back_from_second_header", 'X', O::fatal, 0, qz::Fatal::broken_archive},
    {"fuzz_delete_run", "loop_back_from_second_header", 'D', O::fatal, 0, qz::Fatal::broken_archive},
    {"fuzz_test_run", "loop_back_from_second_header", 'A', O::fatal, 0, qz::Fatal::broken_archive},
    {"fuzz_test_run", "loop_back_from_second_header", 'U', O::fatal, 0, qz::Fatal::broken_archive},
    // A first header whose size leads back to itself is no header: no
    // entries, so T, X and D find nothing for their file arguments, V lists
    // nothing, and A and U make an archive of the files alone.  T also notes
    // the bytes before the (missing) first header with status 1.
    {"fuzz_test_run", "loop_back_to_first_header", 'T', O::fatal, 1, qz::Fatal::file_not_found},
    {"fuzz_list_run", "loop_back_to_first_header", 'V', O::clean, 0, qz::Fatal::abort},
    {"fuzz_extract_run", "loop_back_to_first_header", 'X', O::fatal, 0, qz::Fatal::file_not_found},
    {"fuzz_delete_run", "loop_back_to_first_header", 'D', O::fatal, 0, qz::Fatal::file_not_found},
    {"fuzz_test_run", "loop_back_to_first_header", 'A', O::clean, 0, qz::Fatal::abort},
    {"fuzz_test_run", "loop_back_to_first_header", 'U', O::clean, 0, qz::Fatal::abort},
    // An entry that claims 4 GiB of output from a few bytes of data: a bad
    // CRC (status 1), then the archive is broken where the data ends.
    {"fuzz_test_run", "timeout-huge_original_size_tiny_qz5_data", 'T', O::fatal, 1, qz::Fatal::broken_archive},
    {"fuzz_test_run", "timeout-huge_original_size_tiny_qz5_data", 'A', O::fatal, 0, qz::Fatal::broken_archive},
    {"fuzz_test_run", "timeout-huge_original_size_tiny_qz5_data", 'U', O::fatal, 0, qz::Fatal::broken_archive},
};

TEST(FuzzRegressions, EachEndsAsPinned) {
  for (const Pinned& p : kPinned) {
    SCOPED_TRACE(std::string(p.target) + "/" + p.file + " under " + p.command);
    Bytes input = read_input(fs::path(QZ_FUZZ_DIR) / "regressions" / p.target / p.file);
    ASSERT_FALSE(input.empty());
    EXPECT_EQ(qz::fuzz::run_on_archive(p.command, input.data(), input.size()), p.outcome);
    const qz::fuzz::RunEnd end = qz::fuzz::last_run_end();
    EXPECT_EQ(end.exit_status, p.exit_status);
    if (p.outcome == O::fatal) {
      EXPECT_EQ(static_cast<int>(end.role), static_cast<int>(p.role));
    }
  }
  for (const Target& t : kOtherTargets) {
    // The header reader and the split search are held to their outcome by
    // their own targets: no archive run to pin.
    if (std::string(t.name) == "fuzz_header" || std::string(t.name) == "fuzz_split_search") continue;
    for (const fs::path& file : inputs_in(fs::path(QZ_FUZZ_DIR) / "regressions" / t.name)) {
      bool pinned = false;
      for (const Pinned& p : kPinned) pinned |= std::string(p.file) == file.filename().string();
      EXPECT_TRUE(pinned) << file << " has no pinned outcome";
    }
  }
}

// The header reader alone over the same inputs: how many headers it reads
// before it stops, and whether it stops on a broken one.
TEST(FuzzRegressions, TheHeaderReaderStopsWherePinned) {
  struct Case {
    const char* file;
    int headers;
    bool broken;
  };
  const Case cases[] = {{"loop_back_from_second_header", 1, true}, {"loop_back_to_first_header", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bytes input = read_input(fs::path(QZ_FUZZ_DIR) / "regressions" / "fuzz_header" / c.file);
    qz::platform::Stream* stream = qz::platform::memory_stream(input.data(), input.size());
    qz::g_entry = qz::EntryHeader{};
    qz::find_first_header(stream);
    bool broken = false;
    int headers = 0;
    while (char* path = qz::read_header(stream, broken)) {
      ++headers;
      qz::g_entry.path = nullptr;
      qz::g_entry.name = nullptr;
      std::free(path);
    }
    qz::platform::close_stream(stream);
    EXPECT_EQ(headers, c.headers);
    EXPECT_EQ(broken, c.broken);
  }
  EXPECT_EQ(inputs_in(fs::path(QZ_FUZZ_DIR) / "regressions" / "fuzz_header").size(), std::size(cases));
}

std::string target_name(const ::testing::TestParamInfo<Target>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Others, FuzzReplay, ::testing::ValuesIn(kOtherTargets), target_name);
INSTANTIATE_TEST_SUITE_P(Decoders, FuzzReplay, ::testing::ValuesIn(kDecoderTargets), target_name);
INSTANTIATE_TEST_SUITE_P(Decoders, DecoderSeeds, ::testing::ValuesIn(kDecoderTargets), target_name);

}  // namespace

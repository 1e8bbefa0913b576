// test_entry and extract_entry in-process with helpers decoding ahead: the
// helpers' results are used, and one whose bytes changed in the archive
// after a helper read them is not.
#include "ops/decode_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "codec/engine.h"
#include "format/entry_header.h"
#include "format/header_bytes.h"
#include "ops/extract.h"
#include "archive_run_reset.h"
#include "output_capture.h"
#include "platform/helper_thread.h"
#include "platform/stream.h"
#include "shared/run_state.h"
#include "shared/settings.h"
#include "support/fatal_catcher.h"
#include "support/qz_test.h"

namespace qz {
namespace {

using test::Bytes;

// Text that packs to about half its size, so that each entry's data is
// far larger than the archive stream's buffer.
std::string text_of(size_t size, int seed) {
  std::string out;
  uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out += "item " + std::to_string(x % 100000) + " of " + std::to_string(seed) + "\n";
  }
  out.resize(size);
  return out;
}

// A "-qz5-" entry holding `data`.
Bytes packed_entry(const std::string& name, const std::string& data) {
  codec::Engine engine;
  EXPECT_EQ(engine.prepare_encoder(codec::kStatic5), codec::kStatic5);
  std::vector<uint8_t> room(data.size() + 64);
  platform::Stream* in = platform::memory_stream(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  platform::Stream* out = platform::memory_output_stream(room.data(), room.size());
  codec::CoderJob job;
  job.input = in;
  job.output = out;
  job.original_size = static_cast<uint32_t>(data.size());
  codec::encode_job(engine, job);
  EXPECT_LT(job.packed_size, job.original_size);
  const size_t packed = static_cast<size_t>(out->tell());
  platform::close_stream(in);
  platform::close_stream(out);
  test::Fields f;
  f.method = "-qz5-";
  f.packed = static_cast<uint32_t>(packed);
  f.original = static_cast<uint32_t>(data.size());
  f.crc = test::crc16(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  Bytes b = test::level1(name, {}, f);
  b.insert(b.end(), room.begin(), room.begin() + static_cast<long>(packed));
  return b;
}

class DecodeAheadRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::worker_threads() < 2) GTEST_SKIP() << "one thread: no helpers start";
    g_settings = Settings{};
    g_settings.command = 'T';
    g_settings.no_query = 1;
    g_settings.no_indicator = 2;
    // Three entries: the helpers start behind the first.
    for (int k = 0; k < 3; ++k) {
      const Bytes entry = packed_entry("E" + std::to_string(k) + ".TXT", text_of(200000 + 1000 * k, k));
      if (k == 2) entry_two_at_ = archive_.size();
      archive_.insert(archive_.end(), entry.begin(), entry.end());
    }
    archive_.push_back(0);
    path_ = dir_ / "A.ECS";
    dir_.write("A.ECS", std::string(archive_.begin(), archive_.end()));
    g_run.hold_path = path_;
    g_run.archive_stream = platform::open_stream(path_.c_str(), "rb");
    ASSERT_NE(g_run.archive_stream, nullptr);
    g_entry.next_header = find_first_header(g_run.archive_stream);
  }
  void TearDown() override { test::end_archive_run(); }

  // Tests the next entry of the archive.
  void test_next() {
    bool broken = false;
    char* path = read_header(g_run.archive_stream, broken);
    ASSERT_NE(path, nullptr);
    test_entry(g_entry);
    std::free(path);
    g_entry.path = g_entry.name = nullptr;
  }

  // Waits until the helpers have decoded the two entries behind the first.
  void wait_for_both() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (results_decoded_ahead() < 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(results_decoded_ahead(), 2u);
  }

  test::TempDir dir_;
  std::string path_;
  Bytes archive_;
  size_t entry_two_at_ = 0;
};

TEST_F(DecodeAheadRun, TheHelpersResultsAreUsedInOrder) {
  test::OutputCapture err(2);
  test_next();
  wait_for_both();
  test_next();
  test_next();
  EXPECT_EQ(results_used_ahead(), 2u);
  EXPECT_EQ(g_settings.exit_status, 0) << err.text();
}

// The third entry's data changes after a helper decoded it and before the
// main thread gets there: the main thread reads the bytes now there, finds
// them other than the helper's, and decodes them itself, so the damage
// shows (a CRC error, or codes that cannot be) as without helpers.
TEST_F(DecodeAheadRun, DataChangedAfterAHelperReadItIsDecodedAsItIsNow) {
  test::OutputCapture err(2);
  test_next();
  wait_for_both();
  test_next();
  {
    // Inside the data, past what the archive stream's buffer may hold of it.
    std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
    const size_t at = entry_two_at_ + (archive_.size() - entry_two_at_) * 3 / 4;
    ASSERT_GT(at - entry_two_at_, 16384u);
    file.seekp(static_cast<std::streamoff>(at));
    file.put(static_cast<char>(archive_[at] ^ 0x24));
  }
  const auto fatal = test::catch_fatal([&] { test_next(); });
  EXPECT_EQ(results_used_ahead(), 1u) << "the second entry's result only";
  EXPECT_TRUE(fatal.has_value() || g_settings.exit_status == 1) << err.text();
}

}  // namespace
}  // namespace qz

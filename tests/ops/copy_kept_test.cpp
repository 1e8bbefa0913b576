// The copy of an entry that stays as it is: its header, already in the new
// archive's buffer, and its data from the old archive, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ops/extract.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "shared/run_state.h"
#include "support/fatal_catcher.h"
#include "support/qz_test.h"

namespace qz {
namespace {

// The new archive's buffer size in a changing run.
constexpr size_t kBuildBuffer = 8192;

std::string bytes_of(size_t size, int seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + seed * 7 + i / 97) & 0xFF);
  return out;
}

class CopyKept : public ::testing::Test {
 protected:
  void TearDown() override {
    if (g_run.archive_stream != nullptr) platform::close_stream(g_run.archive_stream);
    if (g_run.build_stream != nullptr) platform::close_stream(g_run.build_stream);
    g_run = RunState{};
  }
  void open_old(const std::string& data) {
    dir_.write("OLD.ECS", data);
    g_run.hold_path = dir_ / "OLD.ECS";
    g_run.archive_stream = platform::open_stream(g_run.hold_path.c_str(), "rb");
    ASSERT_NE(g_run.archive_stream, nullptr);
    g_run.archive_stream->set_buffer(kBuildBuffer);
  }
  void create_new() {
    g_run.build_path = dir_ / "NEW.ECS";
    g_run.build_stream = platform::create_stream(g_run.build_path.c_str(), platform::kAttrArchive);
    ASSERT_NE(g_run.build_stream, nullptr);
    g_run.build_stream->set_buffer(kBuildBuffer);
  }

  test::TempDir dir_;
};

// Sizes around what fits beside a header in the buffer, and beyond the
// copy block, one after another as the entries of one archive.
TEST_F(CopyKept, EveryEntryArrivesWholeAndInOrder) {
  const std::string header = bytes_of(30, 99);
  const std::vector<size_t> sizes = {0,    1,     kBuildBuffer - 30, kBuildBuffer - 29, 5,
                                     kBuildBuffer, 30000, 70000,      2,                kBuildBuffer - 31};
  std::string old_data;
  std::string expected;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string data = bytes_of(sizes[i], static_cast<int>(i));
    old_data += data;
    expected += header + data;
  }
  open_old(old_data + "TRAILER");
  create_new();
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    ASSERT_EQ(g_run.build_stream->write(header.data(), header.size()), header.size());
    copy_kept_data(g_run.archive_stream, g_run.build_stream, static_cast<int64_t>(size));
    EXPECT_FALSE(g_run.build_stream->error());
  }
  EXPECT_EQ(g_run.build_stream->tell(), static_cast<int64_t>(expected.size()));
  char rest[7] = {};
  EXPECT_EQ(g_run.archive_stream->read(rest, sizeof rest), sizeof rest);  // the old archive's next bytes
  EXPECT_EQ(std::string(rest, sizeof rest), "TRAILER");
  ASSERT_EQ(platform::close_stream(g_run.build_stream), 0);
  g_run.build_stream = nullptr;
  EXPECT_EQ(dir_.read("NEW.ECS"), expected);
}

// Data that ends early names the old archive; a write that fails names the
// new one, for data that fits the buffer and for data that does not.
TEST_F(CopyKept, FailuresAreFatalAndNameTheirArchive) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  struct Case {
    size_t available;
    int64_t count;
    bool full_disk;
    Fatal role;
    bool names_old;
  };
  const Case cases[] = {
      {10, 20, false, Fatal::read_error, true},
      {30000, 40000, false, Fatal::read_error, true},
      {100, 100, true, Fatal::write_failure, false},
      {40000, 40000, true, Fatal::write_failure, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    open_old(bytes_of(c.available, 1));
    if (c.full_disk) {
      g_run.build_path = "/dev/full";
      const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      g_run.build_stream = platform::stream_on_handle(fd, "wb");
      ASSERT_NE(g_run.build_stream, nullptr);
      g_run.build_stream->set_buffer(kBuildBuffer);
    } else {
      create_new();
    }
    ASSERT_EQ(g_run.build_stream->write("HEADER", 6), 6u);
    const auto fatal = test::catch_fatal(
        [&] { copy_kept_data(g_run.archive_stream, g_run.build_stream, c.count); });
    ASSERT_TRUE(fatal.has_value());
    EXPECT_EQ(fatal->role, c.role);
    EXPECT_EQ(fatal->name, c.names_old ? g_run.hold_path : g_run.build_path);
    TearDown();
  }
}

}  // namespace
}  // namespace qz

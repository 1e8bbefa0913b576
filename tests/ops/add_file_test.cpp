// add_file in-process, where the memory the encoder may take can be set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "codec/crc16.h"
#include "codec/engine.h"
#include "e2e/add_fixtures.h"
#include "format/entry_header.h"
#include "ops/add.h"
#include "ops/compress_ahead.h"
#include "platform/files.h"
#include "platform/helper_thread.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "select/file_list.h"
#include "shared/run_state.h"
#include "shared/settings.h"
#include "support/qz_test.h"

namespace qz {
namespace {

std::string text_of(size_t size) {
  std::string out;
  for (size_t i = 0; out.size() < size; ++i) out += "entry " + std::to_string(i % 113) + " of a text\n";
  out.resize(size);
  return out;
}

class AddFile : public ::testing::Test {
 protected:
  void SetUp() override {
    g_settings = Settings{};
    g_settings.no_indicator = 2;
    g_adding.run_method = -1;
    g_run.build_path = dir_ / "NEW.ECS";
    g_run.build_stream = platform::create_stream(g_run.build_path.c_str(), platform::kAttrArchive);
    ASSERT_NE(g_run.build_stream, nullptr);
  }
  void TearDown() override {
    if (g_run.build_stream != nullptr) platform::close_stream(g_run.build_stream);
    g_run.build_stream = nullptr;
    platform::set_largest_free_block_for_tests(0);
    g_adding.run_method = -1;
    g_settings = Settings{};
  }

  void add(const std::string& name, const std::string& data) {
    dir_.write(name, data);
    std::string stored = name;
    ASSERT_TRUE(add_file(g_entry, (dir_ / name).c_str(), stored.data()));
  }
  test::WalkedArchive finish() {
    g_run.build_stream->put(0);
    platform::close_stream(g_run.build_stream);
    g_run.build_stream = nullptr;
    return test::walk_archive(dir_.read("NEW.ECS"));
  }
  // Decodes an entry and compares it with the original bytes.
  void expect_decodes(const test::WalkedEntry& entry, uint16_t method, uint16_t dictionary_bits,
                      const std::string& original) {
    const std::string archive = dir_.read("NEW.ECS");
    codec::CoderJob job;
    job.source = reinterpret_cast<const uint8_t*>(archive.data()) + entry.data_offset;
    const std::string decoded_path = dir_ / "DECODED";
    job.output = platform::create_stream(decoded_path.c_str(), platform::kAttrArchive);
    job.original_size = entry.original;
    job.packed_size = entry.packed;
    job.method = method;
    job.dictionary_bits = dictionary_bits;
    codec::decode_job(codec::the_engine(), job);
    platform::close_stream(job.output);
    EXPECT_EQ(job.crc, entry.crc);
    EXPECT_EQ(dir_.read("DECODED"), original);
  }

  test::TempDir dir_;
};

TEST_F(AddFile, ShortMemoryGivesTheSmallDictionaryForTheWholeProcess) {
  const std::string text = text_of(60000);
  platform::set_largest_free_block_for_tests(152575);
  add("FIRST.TXT", text);
  // Memory that comes back later changes nothing: the method was decided.
  platform::set_largest_free_block_for_tests(0);
  add("SECOND.TXT", text);
  const test::WalkedArchive w = finish();
  ASSERT_TRUE(w.well_formed);
  ASSERT_EQ(w.entries.size(), 2u);
  for (const test::WalkedEntry& e : w.entries) {
    SCOPED_TRACE(e.path);
    EXPECT_EQ(e.method, "-qz4-");
    EXPECT_LT(e.packed, e.original);
    expect_decodes(e, codec::kStatic4, 12, text);
  }
}

TEST_F(AddFile, EnoughMemoryGivesTheLargeDictionary) {
  const std::string text = text_of(60000);
  platform::set_largest_free_block_for_tests(152576);
  add("FILE.TXT", text);
  const test::WalkedArchive w = finish();
  ASSERT_EQ(w.entries.size(), 1u);
  EXPECT_EQ(w.entries[0].method, "-qz5-");
  expect_decodes(w.entries[0], codec::kStatic5, 13, text);
}

TEST_F(AddFile, AttributesAreReducedUnlessAnyAttributesAreAllowed) {
  dir_.write(".HIDDEN", "h");  // hidden on this platform: its name begins with '.'
  std::string stored = ".HIDDEN";
  ASSERT_TRUE(add_file(g_entry, (dir_ / ".HIDDEN").c_str(), stored.data()));
  EXPECT_EQ(g_entry.attribute, platform::kAttrArchive);
  g_settings.any_attributes = 1;
  ASSERT_TRUE(add_file(g_entry, (dir_ / ".HIDDEN").c_str(), stored.data()));
  EXPECT_EQ(g_entry.attribute, platform::kAttrArchive | platform::kAttrHidden);
}

// Files compressed ahead by helpers, some of them changed after a helper
// read them: each entry holds the file as it is when the main thread opens
// it, in exactly the bytes the main thread alone writes.  The two changed
// files are of many reads each, the rest small.  Both set-ups of the
// encoder, since the helpers must copy the one the run has.
TEST_F(AddFile, HelpersResultsCountOnlyForTheFileAsItIsWhenOpened) {
  if (platform::usable_processors() < 2) GTEST_SKIP() << "one processor: no helpers start";
  for (const size_t memory : {size_t{0}, size_t{152575}}) {
    SCOPED_TRACE(memory);
    TearDown();
    SetUp();
    platform::set_largest_free_block_for_tests(memory);
    std::deque<std::string> paths;  // stable storage for the nodes' names
    std::vector<FileNode> nodes(24);
    auto size_of = [](size_t i) { return i < 2 ? 200000 + 100000 * i : 100 + 150 * i; };
    for (size_t i = 0; i < nodes.size(); ++i) {
      const std::string name = "F" + std::to_string(i) + ".TXT";
      dir_.write(name, text_of(size_of(i)));
      paths.push_back(dir_ / name);
      nodes[i].disk_path = paths.back().data();
      nodes[i].walk_path = nodes[i].disk_path;
      nodes[i].size = size_of(i);
      nodes[i].stored_name = nodes[i].file_name = nodes[i].disk_path + dir_.path().size() + 1;
      if (i + 1 < nodes.size()) nodes[i].next = &nodes[i + 1];
    }
    // File times come from a clock that ticks every few milliseconds: the
    // changes below must fall in a later tick than the files' making, so
    // the clock is waited for until it has passed every file's change time.
    timespec newest {};
    for (const std::string& path : paths) {
      struct stat st {};
      ASSERT_EQ(stat(path.c_str(), &st), 0);
      if (st.st_ctim.tv_sec > newest.tv_sec ||
          (st.st_ctim.tv_sec == newest.tv_sec && st.st_ctim.tv_nsec > newest.tv_nsec)) {
        newest = st.st_ctim;
      }
    }
    for (timespec now {};;) {
      clock_gettime(CLOCK_REALTIME_COARSE, &now);
      if (now.tv_sec > newest.tv_sec || (now.tv_sec == newest.tv_sec && now.tv_nsec > newest.tv_nsec)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    g_adding.run_method = codec::the_engine().prepare_encoder(codec::kStatic5);
    start_compressing_ahead(&nodes[0], g_adding.run_method);
    ASSERT_NE(g_adding.ahead, nullptr);
    // The first two files are the helpers' once claimed (the main thread
    // has claimed nothing yet); the wait ends as soon as they are.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (jobs_claimed_ahead() < 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(jobs_claimed_ahead(), 2u);
    size_t from_helpers = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const PackedFile* packed = packed_ahead(&nodes[i]);
      if (packed != nullptr) ++from_helpers;
      const std::string name = nodes[i].file_name;
      if (i < 2) {
        EXPECT_NE(packed, nullptr) << "a helper had it";
      }
      if (i == 0) dir_.write(name, text_of(500));  // another size
      if (i == 1) {
        // The same size and modification time, other bytes.
        const time_t stamp = dir_.mtime(name);
        std::string other = text_of(size_of(i));
        other[other.size() - 7] = '#';  // in the last read of the file
        dir_.write(name, other);
        dir_.set_mtime(name, stamp);
      }
      std::string stored = name;
      ASSERT_TRUE(add_file(g_entry, nodes[i].disk_path, stored.data(), packed));
      release_packed(&nodes[i]);
    }
    stop_compressing_ahead();
    EXPECT_GE(from_helpers, 2u);
    const test::WalkedArchive w = finish();
    ASSERT_EQ(w.entries.size(), nodes.size());
    for (size_t i = 0; i < 2; ++i) {
      expect_decodes(w.entries[i], static_cast<uint16_t>(g_adding.run_method),
                     g_adding.run_method == codec::kStatic5 ? 13 : 12, dir_.read(nodes[i].file_name));
    }
    const std::string archive_with_helpers = dir_.read("NEW.ECS");

    // The same files now, by the main thread alone.
    g_run.build_stream = platform::create_stream(g_run.build_path.c_str(), platform::kAttrArchive);
    for (FileNode& node : nodes) {
      std::string stored = node.file_name;
      ASSERT_TRUE(add_file(g_entry, node.disk_path, stored.data()));
    }
    finish();
    EXPECT_TRUE(dir_.read("NEW.ECS") == archive_with_helpers);
  }
}

}  // namespace
}  // namespace qz

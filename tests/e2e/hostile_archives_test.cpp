// Hostile archives on the real binary, written byte by byte: stored paths
// that try to leave the base directory in every spelling, and headers
// whose sizes, chains and claims do not hold together.  Every run must end
// by itself with a clear outcome (never a signal, never a hang), and no
// file may appear anywhere but below the base directory: the whole
// temporary tree is checked after each run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "driver_fixtures.h"
#include "format/header_bytes.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// An entry at the given level whose stored path is `dir` + `name`, bytes as
// they are: at level 0 one name field, at levels 1 and 2 a directory
// header (when `dir` is not empty) and the base name.
std::string entry(int level, const std::string& dir, const std::string& name, const std::string& data,
                  const std::string& method = "-qz0-") {
  Fields f;
  f.method = method;
  f.packed = f.original = static_cast<uint32_t>(data.size());
  f.stamp = kSomeDosTime;
  f.crc = crc16_arc(data);
  std::vector<Extended> exts;
  if (!dir.empty()) exts.push_back(dir_ext(dir));
  if (level == 0) return as_text(level0(dir + name, f)) + data;
  if (level == 1) {
    if (!exts.empty()) exts.push_back(crc_ext());
    return as_text(level1(name, exts, f)) + data;
  }
  exts.insert(exts.begin(), name_ext(name));
  exts.push_back(crc_ext());
  return as_text(level2(exts, f)) + data;
}

// A well-formed stored entry that comes first, so that the driver (not the
// search for the first header) meets the hostile one.
std::string good_entry() { return entry(1, "", "GOOD.TXT", "good data\n"); }

class HostileArchives : public ::testing::Test {
 protected:
  HostileArchives() : token_("qz_hostile_" + fs::path(root_.path()).filename().string()) {
    root_.make_dir("work");
  }

  // Runs qz in work/ with no terminal and no questions asked (-m1); the
  // archive is work/ARC.ECS, the base directory work/OUT/.
  RunResult run(const std::string& archive, std::vector<std::string> args) {
    write_file(root_ / "work/ARC.ECS", archive);
    before_ = tree();
    RunOptions options;
    options.cwd = root_ / "work";
    options.env = {{"TZ", "UTC0"}};
    options.timeout_seconds = 60;
    RunResult r = run_qz(args, options);
    EXPECT_FALSE(r.timed_out) << "the run did not end by itself";
    EXPECT_EQ(r.term_signal, 0) << "ended by a signal";
    return r;
  }
  RunResult extract(const std::string& archive) { return run(archive, {"x", "ARC", "OUT/", "+", "-m1"}); }
  RunResult test_run(const std::string& archive) { return run(archive, {"t", "ARC", "+", "-m1"}); }

  // Every name in the temporary tree, relative to its root.
  std::set<std::string> tree() const {
    std::set<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(root_.path())) {
      names.insert(fs::relative(item.path(), root_.path()).string());
    }
    return names;
  }

  // What the last run added lies below work/OUT, is no bigger than a
  // hostile claim may make it, and nothing escaped to the absolute names
  // the archives aim at.
  void expect_contained() {
    for (const std::string& name : tree()) {
      if (before_.count(name) != 0) continue;
      EXPECT_TRUE(name == "work/OUT" || name.rfind("work/OUT/", 0) == 0) << "written outside the base: " << name;
      const fs::path full = root_ / name;
      if (fs::is_regular_file(full)) {
        EXPECT_LT(fs::file_size(full), 1u << 20) << name;
      }
    }
    for (const std::string& outside : {"/" + token_, "/tmp/" + token_, root_.path() + "/" + token_}) {
      EXPECT_FALSE(fs::exists(outside)) << "written outside the base: " << outside;
      std::error_code ignored;
      fs::remove(outside, ignored);
    }
    fs::remove_all(root_ / "work/OUT");
  }

  TempDir root_;
  const std::string token_;  // the name the escaping paths aim to create
  std::set<std::string> before_;
};

// A clear end: 0 (the name was made safe), 1 (a per-entry report) or 2 (a
// fatal error), with the per-file line or the message on the error stream.
void expect_clear_end(const RunResult& r, const std::string& what) {
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1 || r.exit_code == 2) << what << ": status " << r.exit_code;
  EXPECT_FALSE(r.err.empty()) << what;
}

TEST_F(HostileArchives, NoStoredPathLeavesTheBaseDirectory) {
  const std::string t = token_;
  struct Spelling {
    std::string dir;
    std::string name;
  };
  const std::vector<Spelling> spellings = {
      {"../", t},
      {"a/../../", t},
      {"..\\", t},
      {"a\\..\\..\\", t},
      {"/", t},
      {"//", t},
      {"\\", t},
      {"\\\\", t},
      {"D:", t},
      {"C:/", t},
      {"C:../", t},
      {"C:\\..\\", t},
      {"/D:/../", t},
      {"\xFF..\xFF", t},
      {"a\xFF..\xFF..\xFF", t},
      {"\xFF\xFF", t},
      {"../../../../../../../../../../tmp/", t},
      {"./", t},
      {"a/./b//", t},
      {"", ".."},
      {"", "."},
      {"", ""},
      {"a/", ".."},
      {"../", ""},
      {"", "..\\.."},
      {"", "x*?<>|\"\x01\x7f" + t},
      {"\x81/", t},  // a lead byte before the separator
      {"", "..\xFF" + t},
  };
  for (int level = 0; level <= 2; ++level) {
    for (const Spelling& s : spellings) {
      const std::string what = "level " + std::to_string(level) + ": \"" + s.dir + s.name + "\"";
      SCOPED_TRACE(what);
      // Alone, and behind a good entry.
      expect_clear_end(extract(entry(level, s.dir, s.name, "escaped?\n") + '\0'), what);
      expect_contained();
      RunResult r = extract(good_entry() + entry(level, s.dir, s.name, "escaped?\n") + '\0');
      expect_clear_end(r, what);
      EXPECT_TRUE(fs::exists(root_ / "work/OUT/GOOD.TXT")) << r.err;
      expect_contained();
    }
  }
}

// Headers whose sizes do not hold together: each run ends with status 1 or
// 2 and a message, for T and for X.
TEST_F(HostileArchives, BrokenSizesAndChainsEndWithAClearError) {
  Fields f;
  f.method = "-qz0-";
  f.packed = f.original = 4;
  f.crc = crc16_arc("data");
  auto set16 = [](std::string b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
    return b;
  };
  auto set32 = [](std::string b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    return b;
  };
  auto resum = [](std::string b) {  // the level-0/1 checksum over the base header (what there is of it)
    unsigned sum = 0;
    const size_t end = std::min<size_t>(static_cast<unsigned char>(b[0]) + 2u, b.size());
    for (size_t i = 2; i < end; ++i) sum += static_cast<unsigned char>(b[i]);
    b[1] = static_cast<char>(sum);
    return b;
  };

  // Level 0 whose size byte reaches past the end of the file.
  std::string past_file = as_text(level0("NAME", f));
  past_file[0] = static_cast<char>(200);
  past_file = resum(past_file);
  // Level 2 whose total size reaches past the end of the file.
  std::string level2_past_file = set16(as_text(level2({name_ext("NAME"), crc_ext()}, f)), 0, 4000);
  // Level 1 whose first extended header claims 65535 bytes.
  std::string level1_huge_ext = as_text(level1("NAME", {crc_ext()}, f));
  level1_huge_ext = resum(set16(level1_huge_ext, static_cast<unsigned char>(level1_huge_ext[0]), 0xFFFF));
  // Level 2 whose extended header claims 65535 bytes inside the header.
  std::string level2_huge_ext = set16(as_text(level2({name_ext("NAME"), crc_ext()}, f)), 24, 0xFFFF);
  // Data sizes that carry the next header back to the first (a loop).
  std::string level0_loop = as_text(level0("LOOP", f));
  level0_loop = resum(set32(level0_loop, 7, static_cast<uint32_t>(0x100000000 - level0_loop.size())));
  const std::string first = good_entry();
  std::string level1_loop = as_text(level1("LOOP", {}, f));
  level1_loop = resum(set32(level1_loop, 7, static_cast<uint32_t>(0x100000000 - first.size() - level1_loop.size())));
  // Packed data past the end of the file.
  std::string packed_past_end = set32(set32(as_text(level0("NAME", f)), 7, 100000), 11, 100000);
  packed_past_end = resum(packed_past_end);

  struct Case {
    const char* what;
    std::string archive;
  };
  const Case cases[] = {
      {"level-0 size past the file", past_file.substr(0, 30)},
      {"level-0 size past the file, second", first + past_file.substr(0, 30)},
      {"level-2 size past the file", level2_past_file + "data"},
      {"level-2 size past the file, second", first + level2_past_file + "data"},
      {"level-1 extended header of 65535 bytes", first + level1_huge_ext + "data" + '\0'},
      {"level-2 extended header of 65535 bytes", first + level2_huge_ext + "data" + '\0'},
      {"level-0 size looping back", level0_loop + '\0'},
      {"level-1 size looping back, second", first + level1_loop + '\0'},
      {"stored data past the end", first + packed_past_end + "data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult t = test_run(c.archive);
    EXPECT_TRUE(t.exit_code == 1 || t.exit_code == 2) << c.what << ": " << t.exit_code << "\n" << t.err;
    EXPECT_FALSE(t.err.empty());
    expect_contained();
    RunResult x = extract(c.archive);
    EXPECT_TRUE(x.exit_code == 1 || x.exit_code == 2) << c.what << ": " << x.exit_code << "\n" << x.err;
    expect_contained();
  }
}

// An original size of 4 GiB - 1 over a few bytes of data, for every
// method: T reports the entry broken (or the archive) quickly, and X
// leaves no 4 GiB file behind.
TEST_F(HostileArchives, HugeOriginalSizesOverTinyDataEndQuickly) {
  for (const char* method : {"-qz0-", "-qz1-", "-qz2-", "-qz3-", "-qz4-", "-qz5-", "-lzs-", "-lz5-", "-lz4-"}) {
    SCOPED_TRACE(method);
    Fields f;
    f.method = method;
    f.packed = 4;
    f.original = 0xFFFFFFFF;
    f.crc = 0x1234;
    const std::string hostile = as_text(level1("BIG", {}, f)) + "\x12\x34\x56\x78";
    for (const std::string& archive : {hostile + '\0', good_entry() + hostile + '\0'}) {
      RunResult t = test_run(archive);
      EXPECT_TRUE(t.exit_code == 1 || t.exit_code == 2) << t.exit_code << "\n" << t.err;
      EXPECT_FALSE(t.err.empty());
      expect_contained();
      RunResult x = extract(archive);
      EXPECT_TRUE(x.exit_code == 1 || x.exit_code == 2) << x.exit_code << "\n" << x.err;
      expect_contained();
    }
  }
}

}  // namespace
}  // namespace qz::test

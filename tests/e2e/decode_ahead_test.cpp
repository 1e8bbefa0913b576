// T, E and X with helper threads decoding ahead give exactly what one
// thread gives: the same lines on both streams, the same status, the same
// files, also for damaged entries, a CRC error, an unknown method, a cut
// archive, Ctrl-C and a full disk.  The one-thread runs are the same binary
// told QZ_THREADS=1.
#include <gtest/gtest.h>
#include <dirent.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "method_fixtures.h"
#include "support/qz_test.h"
#include "thread_fixtures.h"

namespace qz::test {
namespace {

using methods::MethodEntry;

// The names in a directory outside any temporary tree, sorted.
std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every method of the format on originals of sizes around the window and
// the dictionaries, each entry named after its size and method, so that
// many entries of every kind follow one another.
struct Corpus {
  std::vector<std::string> originals;
  std::vector<std::vector<MethodEntry>> entries;  // per original
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus made;
    const std::string sample = methods::sample_data();
    for (size_t size : {size_t{27}, size_t{4096}, size_t{8193}, size_t{16384}, size_t{16385}, sample.size()}) {
      std::string original = sample.substr(0, size);
      std::vector<MethodEntry> entries = methods::every_method(original);
      for (size_t k = 0; k < entries.size(); ++k) {
        entries[k].name = "S" + std::to_string(made.originals.size()) + "M" + std::to_string(k) + ".TXT";
      }
      made.originals.push_back(original);
      made.entries.push_back(entries);
    }
    return made;
  }();
  return c;
}

// The entries of every original in turn; `change` may alter an entry (by
// its running number) before it is written.
// `ends`, when given, receives where each entry ends.
template <class Change>
std::string archive_with(Change change, std::vector<size_t>* ends = nullptr) {
  std::string out;
  int number = 0;
  const Corpus& c = corpus();
  for (size_t k = 0; k < c.originals.size(); ++k) {
    for (const MethodEntry& e : c.entries[k]) {
      MethodEntry copy = e;
      std::string original = c.originals[k];
      change(number++, copy, original);
      out += methods::level1_entry(copy, original);
      if (ends != nullptr) ends->push_back(out.size());
    }
  }
  out.push_back('\0');
  return out;
}

std::string sound_archive() {
  return archive_with([](int, MethodEntry&, std::string&) {});
}

struct Outcome {
  RunResult run;
  std::map<std::string, std::string> files;  // what OUT holds, by name
};

// The entries have no directories: OUT is one level.
void collect(const TempDir& dir, const std::string& relative, std::map<std::string, std::string>& files) {
  for (const std::string& name : dir.list(relative)) files[relative + "/" + name] = dir.read(relative + "/" + name);
}

// One run of `args` on a fresh copy of `archive` with the threads given.
Outcome run_on(const std::string& archive, const std::vector<std::string>& args, const char* threads,
               RunOptions options = {}) {
  TempDir dir;
  write_file(dir / "A.ECS", archive);
  dir.make_dir("OUT");
  options.cwd = dir.path();
  options.env.push_back({"TZ", "UTC0"});
  options.env.push_back({"QZ_THREADS", threads});
  Outcome o;
  o.run = run_qz(args, options);
  collect(dir, "OUT", o.files);
  EXPECT_EQ(dir.read("A.ECS"), archive) << "the archive is only read";
  return o;
}

// The run with helpers against the run of one thread, stream by stream.
void expect_same(const Outcome& one, const Outcome& many, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_FALSE(one.run.timed_out || many.run.timed_out);
  EXPECT_EQ(many.run.exit_code, one.run.exit_code) << many.run.err;
  EXPECT_EQ(many.run.term_signal, one.run.term_signal);
  EXPECT_EQ(first_difference(one.run.out, many.run.out), "");
  EXPECT_EQ(first_difference(one.run.err, many.run.err), "");
  EXPECT_EQ(many.files.size(), one.files.size());
  for (const auto& [name, data] : one.files) {
    const auto it = many.files.find(name);
    ASSERT_NE(it, many.files.end()) << name;
    EXPECT_TRUE(it->second == data) << name;
  }
}

// The commands that decode ahead, with standard output a file (the log
// line of each entry) and a list of names from standard input.
const std::vector<std::vector<std::string>>& commands() {
  static const std::vector<std::vector<std::string>> c = {
      {"t", "A", "+"},
      {"e", "-m", "A", "OUT/", "+"},
      {"x", "A", "OUT/", "+"},
  };
  return c;
}

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += a + " ";
  return s;
}

TEST(DecodeAhead, EveryMethodInManyEntriesGivesWhatOneThreadGives) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  const std::string archive = sound_archive();
  for (const auto& args : commands()) {
    const Outcome one = run_on(archive, args, "1");
    EXPECT_EQ(one.run.exit_code, 0) << one.run.err;
    for (const char* threads : {"2", "8"}) {
      expect_same(one, run_on(archive, args, threads), joined(args) + threads + " threads");
    }
  }
  // Every known method came back, byte for byte.
  const Outcome e = run_on(archive, commands()[1], "8");
  const Corpus& c = corpus();
  size_t known = 0;
  for (size_t k = 0; k < c.originals.size(); ++k) {
    for (const MethodEntry& m : c.entries[k]) {
      if (m.method == "-qz9-") continue;
      ++known;
      const auto it = e.files.find("OUT/" + m.name);
      ASSERT_NE(it, e.files.end()) << m.name;
      EXPECT_TRUE(it->second == c.originals[k]) << m.name;
    }
  }
  EXPECT_EQ(e.files.size(), known);
}

// A wrong CRC in a header, packed data damaged in a few bytes or in its
// whole second half (a CRC error, or codes that cannot be, which ends the
// run), data cut short by a packed size that claims too little: for every
// compressed method, in the middle of the archive where the helpers have
// it.
TEST(DecodeAhead, DamagedEntriesEndAsWithOneThread) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  const size_t per_original = corpus().entries[0].size();
  for (size_t method = 1; method < per_original; ++method) {
    const std::string name = corpus().entries[0][method].method;
    if (name == "-qz0-" || name == "-lz4-" || name == "-qz9-") continue;
    for (int damage = 0; damage < 4; ++damage) {
      // The entry of this method for the largest original, behind many.
      const int target = static_cast<int>((corpus().originals.size() - 1) * per_original + method);
      const std::string archive = archive_with([&](int number, MethodEntry& e, std::string& original) {
        if (number != target) return;
        const size_t n = e.packed.size();
        if (damage == 0) original[original.size() / 2] ^= 1;  // the header's CRC is wrong
        if (damage == 1) {
          for (size_t at : {n / 3, n / 2, n * 2 / 3}) e.packed[at] ^= 0x5A;
        }
        if (damage == 2) {
          for (size_t at = n / 2; at < n; ++at) e.packed[at] = static_cast<uint8_t>(~e.packed[at]);
        }
        if (damage == 3) e.packed.resize(n / 2);
      });
      for (const auto& args : commands()) {
        const std::string what = name + " damage " + std::to_string(damage) + ": " + joined(args);
        const Outcome one = run_on(archive, args, "1");
        EXPECT_NE(one.run.exit_code, 0) << what;
        expect_same(one, run_on(archive, args, "8"), what);
      }
    }
  }
}

// The archive ends inside the data of a late entry: the read error comes
// at the same point, after the same lines.
TEST(DecodeAhead, AnArchiveCutInAnEntrysDataEndsAsWithOneThread) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  std::vector<size_t> ends;
  const std::string whole = archive_with([](int, MethodEntry&, std::string&) {}, &ends);
  // A few bytes before the end of each entry of the largest original.
  const size_t per_original = corpus().entries[0].size();
  for (size_t k = ends.size() - per_original; k < ends.size(); ++k) {
    const std::string archive = whole.substr(0, ends[k] - 5);
    for (const auto& args : commands()) {
      const std::string what = "cut in entry " + std::to_string(k) + ": " + joined(args);
      const Outcome one = run_on(archive, args, "1");
      // (An entry of an unknown method is passed over unread.)
      if (k + 1 != ends.size() - per_original + 7) {
        EXPECT_NE(one.run.exit_code, 0) << what;
      }
      expect_same(one, run_on(archive, args, "8"), what);
    }
  }
}

// The archives the fuzz targets start from and the inputs that once broke
// them, valid and hostile: T and X end the same way with helpers, line for
// line and file for file.
TEST(DecodeAhead, TheFuzzSeedsAndRegressionsEndAsWithOneThread) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  std::vector<std::string> inputs;
  for (const char* folder : {"/tests/fuzz/corpus/fuzz_test_run", "/tests/fuzz/regressions/fuzz_test_run"}) {
    for (const std::string& name : list_dir(source_dir() + folder)) inputs.push_back(source_dir() + folder + "/" + name);
  }
  ASSERT_GT(inputs.size(), 20u);
  for (const std::string& input : inputs) {
    const std::string archive = read_file(input);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"t", "-m", "A", "+"}, std::vector<std::string>{"x", "A", "OUT/", "+"}}) {
      expect_same(run_on(archive, args, "1"), run_on(archive, args, "8"), input + ": " + joined(args));
    }
  }
}

// Entries selected by name: the helpers decode every entry, and the ones
// the main thread passes by are dropped.
TEST(DecodeAhead, EntriesLeftOutByTheSelectionAreDropped) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  const std::string archive = sound_archive();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"t", "A", "S5*.TXT", "S1M3.TXT"}, std::vector<std::string>{"e", "A", "OUT/", "S5M*.TXT", "S0M5.TXT"}}) {
    const Outcome one = run_on(archive, args, "1");
    EXPECT_EQ(one.run.exit_code, 0) << one.run.err;
    expect_same(one, run_on(archive, args, "8"), joined(args));
  }
}

// Many small entries: the helpers run far ahead of the main thread, which
// passes the jobs of the entries it does not select and takes over the
// ones not finished yet; none of that may show, or hold the run.
TEST(DecodeAhead, ManySmallEntriesGiveWhatOneThreadGives) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  TempDir src;
  std::vector<std::string> names;
  for (int k = 0; k < 1500; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.TXT", k);
    std::string data;
    for (int i = 0; data.size() < static_cast<size_t>(100 + (k * 7919) % 3000); ++i) {
      data += "entry " + std::to_string(k) + " line " + std::to_string(i * k % 97) + "\n";
    }
    src.write(name, data);
    names.push_back(name);
  }
  RunOptions make{.cwd = src.path()};
  make.env = {{"TZ", "UTC0"}};
  std::vector<std::string> add{"a", "A"};
  add.insert(add.end(), names.begin(), names.end());
  const RunResult made = run_qz(add, make);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string archive = src.read("A.ECS");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"t", "A", "+"}, std::vector<std::string>{"t", "A", "F???1.TXT", "F07*.TXT"},
        std::vector<std::string>{"e", "-m", "A", "OUT/", "+"}, std::vector<std::string>{"e", "A", "OUT/", "F1*.TXT"}}) {
    const Outcome one = run_on(archive, args, "1");
    EXPECT_EQ(one.run.exit_code, 0) << one.run.err;
    for (const char* threads : {"3", "8"}) expect_same(one, run_on(archive, args, threads), joined(args) + threads);
  }
}

// Ctrl-C just before a write of an extracted file: the same lines, the
// same status, and no file of the entry being written left, with helpers
// as without.
TEST(DecodeAhead, CtrlCDuringExtractionEndsAsWithOneThread) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  const std::string archive = sound_archive();
  for (const char* cut : {"write:5:sigint", "write:40:sigint", "write:77:sigint"}) {
    RunOptions o;
    o.env = {{"QZ_FAULT_CUT", cut}};
    preload(o, QZ_FAULT_SHIM);
    const std::vector<std::string> args{"e", "-m", "A", "OUT/", "+"};
    const Outcome one = run_on(archive, args, "1", o);
    EXPECT_EQ(one.run.exit_code, 2) << one.run.err;
    expect_same(one, run_on(archive, args, "8", o), cut);
  }
}

// Ctrl-C while T runs with helpers: the run ends at once as an interrupted
// one, whichever entry it was at, after the lines one thread shows.  The
// archive's name makes every read of the main thread slow (the preloaded
// shim), so the signal always comes in the middle of the run; the helpers'
// reads at an offset are not held.
TEST(DecodeAhead, CtrlCDuringATestEndsTheRun) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  const std::string archive = sound_archive();
  const Outcome whole = run_on(archive, {"t", "A", "+"}, "1");
  ASSERT_EQ(whole.run.exit_code, 0);
  TempDir dir;
  write_file(dir / "SLOW.TXT", archive);
  RunOptions o;
  o.cwd = dir.path();
  o.env = {{"TZ", "UTC0"}, {"QZ_THREADS", "8"}};
  preload(o, QZ_HANG_READ_SHIM);
  o.signal = SIGINT;
  o.signal_when_output = "S1M5.TXT";
  o.timeout_seconds = 60;
  const RunResult cut = run_qz({"t", "SLOW.TXT", "+"}, o);
  ASSERT_TRUE(cut.signal_sent);
  ASSERT_FALSE(cut.timed_out);
  EXPECT_EQ(cut.exit_code, 2) << cut.err;
  EXPECT_NE(cut.err.find("Aborted"), std::string::npos) << cut.err;
  // What came before is what one thread writes (under the other name).
  std::string expected = whole.run.err;
  for (size_t at = expected.find("A.ECS"); at != std::string::npos; at = expected.find("A.ECS", at)) {
    expected.replace(at, 5, "SLOW.TXT");
  }
  const std::string shown = cut.err.substr(0, cut.err.rfind('\n', cut.err.size() - 2));
  EXPECT_EQ(expected.compare(0, shown.size(), shown), 0) << first_difference(expected, cut.err);
}

// A disk that fills up while E writes: the write fails at the same byte,
// after the same marks, with helpers as without; the file being written
// goes, the ones finished before stay.  Ballast moves the failure through
// the archive.
TEST(DecodeAhead, AFullDiskFailsAtTheSamePointWithHelpers) {
  if (!spare_processors()) GTEST_SKIP() << "one processor: no helpers start";
  const std::string archive = sound_archive();
  int failed = 0;
  for (const long long writable : {30000LL, 200000LL, 600000LL, 900000LL}) {
    SCOPED_TRACE("writable " + std::to_string(writable));
    std::vector<Outcome> outcomes;
    std::vector<std::string> disks;
    for (const char* threads : {"1", "8"}) {
      TempDir dir;
      SmallDisk disk(dir, "small", "4m", writable);
      write_file(dir / "A.ECS", archive);
      RunOptions o;
      o.cwd = dir.path();
      o.env = {{"TZ", "UTC0"}, {"QZ_THREADS", threads}};
      disk.apply(o);
      Outcome out;
      out.run = run_qz({"e", "-m", "A", disk.path() + "/", "+"}, o);
      for (const std::string& name : dir.list("small")) out.files[name] = dir.read("small/" + name);
      outcomes.push_back(out);
      disks.push_back(disk.path());
    }
    const Outcome& one = outcomes[0];
    const Outcome& many = outcomes[1];
    ASSERT_FALSE(one.run.timed_out || many.run.timed_out);
    EXPECT_EQ(many.run.exit_code, one.run.exit_code);
    // The disks' names differ from run to run: what stands around them counts.
    auto without = [](std::string text, const std::string& dir) {
      for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) text.replace(at, dir.size(), "DISK");
      return text;
    };
    EXPECT_EQ(first_difference(without(one.run.out, disks[0]), without(many.run.out, disks[1])), "");
    EXPECT_EQ(first_difference(without(one.run.err, disks[0]), without(many.run.err, disks[1])), "");
    EXPECT_EQ(many.files.size(), one.files.size());
    for (const auto& [name, data] : one.files) {
      const auto it = many.files.find(name);
      ASSERT_NE(it, many.files.end()) << name;
      EXPECT_TRUE(it->second == data) << name;
    }
    if (one.run.exit_code == 2) {
      ++failed;
      EXPECT_NE(many.run.err.find("Write failure"), std::string::npos) << many.run.err;
    }
  }
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace qz::test

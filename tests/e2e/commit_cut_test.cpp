// Every changing command cut at each step of its file operations, one step
// per run, by a preloaded module: each write to a file, each flush to
// stable storage, the hold link, each rename, each removal.  A cut either
// kills the process just before the step (a crash), fails that one step,
// or fails it and every later one of its kind (a full disk from the Nth
// write on, a rename that never works).  After every cut the archive's name
// holds the old archive or the new one, complete, and M has removed no file
// that is not in the new archive in place.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "driver_fixtures.h"
#include "support/qz_test.h"

namespace qz::test {
namespace {

const char* const kBuild = "QZTMP)2(.ECS";
const char* const kSteps[] = {"write", "fsync", "link", "rename", "unlink"};
const char* const kHows[] = {"kill", "fail", "failall"};

std::string text_of(const std::string& seed, size_t size) {
  std::string out;
  for (unsigned i = 0; out.size() < size; ++i) out += seed + " line " + std::to_string(i * 7919 % 1000) + "\n";
  out.resize(size);
  return out;
}

struct Source {
  std::string name;
  std::string data;
  time_t mtime;
};

// The files on disk: TWO.TXT newer than its entry, NEW.TXT not in the
// archive.  Both large enough to take several writes of the build file.
const std::vector<Source>& sources() {
  static const std::vector<Source> files = {
      {"TWO.TXT", text_of("second file", 30000), 946728000},   // 2000
      {"NEW.TXT", text_of("a new file", 40000), 978350400},     // 2001
  };
  return files;
}

const std::string& old_archive() {
  static const std::string archive = stored_archive({{"ONE.TXT", "first"}, {"TWO.TXT", "2"}});
  return archive;
}

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  bool moves;  // M: the sources go once they are in the new archive
};

const CommandCase kCases[] = {
    {"A", {"a", "ARC", "NEW.TXT", "TWO.TXT"}, false},
    {"U", {"u", "ARC", "NEW.TXT", "TWO.TXT"}, false},
    {"F", {"f", "ARC", "TWO.TXT"}, false},
    {"D", {"d", "ARC", "ONE.TXT"}, false},
    {"M", {"m", "ARC", "NEW.TXT", "TWO.TXT"}, true},
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

void lay_out(const TempDir& dir) {
  write_file(dir / "ARC.ECS", old_archive());
  for (const Source& s : sources()) {
    dir.write(s.name, s.data);
    dir.set_mtime(s.name, s.mtime);
  }
}

// The archive the command writes when nothing disturbs it.
std::string new_archive(const CommandCase& c) {
  TempDir dir;
  lay_out(dir);
  RunResult r = run_qz(c.args, {.cwd = dir.path(), .env = {{"TZ", "UTC0"}}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return dir.read("ARC.ECS");
}

class CommitCut : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommitCut, EveryStepCutLeavesTheOldOrTheNewArchiveAndMKeepsWhatIsNotInIt) {
  const CommandCase& c = GetParam();
  const std::string expected = new_archive(c);
  ASSERT_NE(expected, old_archive());
  TempDir marks;
  for (const char* how : kHows) {
    for (const char* step : kSteps) {
      int cuts = 0;
      for (int n = 1; n < 400; ++n) {
        const std::string cut = std::string(step) + ":" + std::to_string(n) + ":" + how;
        SCOPED_TRACE(c.name + std::string(" cut at ") + cut);
        TempDir dir;
        lay_out(dir);
        const std::string mark = marks / cut;
        RunOptions o{.cwd = dir.path(), .env = {{"TZ", "UTC0"}, {"QZ_FAULT_CUT", cut}, {"QZ_FAULT_MARK", mark}}};
        preload(o, QZ_FAULT_SHIM);
        RunResult r = run_qz(c.args, o);
        ASSERT_FALSE(r.timed_out);
        if (!marks.exists(cut)) {
          // No Nth step of this kind: the run went through undisturbed.
          EXPECT_EQ(r.exit_code, 0) << r.err;
          EXPECT_EQ(dir.read("ARC.ECS"), expected);
          break;
        }
        ++cuts;
        SCOPED_TRACE("the step: " + read_file(mark));
        if (std::string(how) == "kill") {
          EXPECT_EQ(r.term_signal, SIGKILL);
        } else {
          EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 2 || r.exit_code == 3) << r.exit_code << r.err;
        }
        // The archive's name: the old archive or the new one, whole.
        ASSERT_TRUE(dir.exists("ARC.ECS")) << "the archive's name holds nothing";
        const std::string now = dir.read("ARC.ECS");
        const bool is_new = now == expected;
        EXPECT_TRUE(is_new || now == old_archive()) << "the archive is neither the old nor the new one";
        // M: a source may be gone only when the new archive holds it.
        for (const Source& s : sources()) {
          if (!c.moves || is_new) continue;
          ASSERT_TRUE(dir.exists(s.name)) << s.name << " deleted while the old archive is in place";
          EXPECT_EQ(dir.read(s.name), s.data);
        }
        // A run that failed has deleted nothing; one that kept its new
        // archive under the temporary name (status 3) kept it whole.
        if (r.exit_code == 2 || r.exit_code == 3) {
          for (const Source& s : sources()) EXPECT_TRUE(dir.exists(s.name)) << s.name << "\n" << r.err;
        }
        if (r.exit_code == 3) {
          EXPECT_FALSE(is_new);
          EXPECT_EQ(dir.read(kBuild), expected) << r.err;
        }
        // Whatever the cut left, the next run finds a sound archive.
        RunResult t = run_qz({"t", "ARC", "*.*"}, {.cwd = dir.path()});
        EXPECT_EQ(t.exit_code, 0) << t.err;
      }
      // Each changing command goes through at least one step of each kind.
      EXPECT_GT(cuts, 0) << c.name << " never reached a " << step << " (" << how << ")";
    }
  }
}

// The order of the steps themselves, which a crash cannot show where the
// machine keeps its cache: the build file reaches stable storage before it
// is renamed over the archive, the directory after, and only then do the
// hold and M's sources go.
TEST_P(CommitCut, TheBuildFileIsOnStableStorageBeforeItReplacesTheArchiveAndNothingGoesBefore) {
  const CommandCase& c = GetParam();
  TempDir dir, logs;
  lay_out(dir);
  RunOptions o{.cwd = dir.path(), .env = {{"TZ", "UTC0"}, {"QZ_FAULT_TRACE", logs / "trace"}}};
  preload(o, QZ_FAULT_SHIM);
  RunResult r = run_qz(c.args, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> steps;
  {
    const std::string trace = logs.read("trace");
    for (size_t at = 0; at < trace.size();) {
      size_t end = trace.find('\n', at);
      steps.push_back(trace.substr(at, end - at));
      at = end + 1;
    }
  }
  auto ends_with = [](const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  auto first = [&](auto&& is) {
    for (size_t i = 0; i < steps.size(); ++i) {
      if (is(steps[i])) return static_cast<long>(i);
    }
    return -1L;
  };
  auto last = [&](auto&& is) {
    for (size_t i = steps.size(); i-- > 0;) {
      if (is(steps[i])) return static_cast<long>(i);
    }
    return -1L;
  };
  const std::string build = std::string(kBuild);
  const long last_write = last([&](const std::string& s) { return s.rfind("write ", 0) == 0 && ends_with(s, build); });
  const long build_sync = last([&](const std::string& s) { return s.rfind("fsync ", 0) == 0 && ends_with(s, build); });
  const long rename = first([&](const std::string& s) {
    return s.rfind("rename ", 0) == 0 && s.find(build + " -> ") != std::string::npos && ends_with(s, "ARC.ECS");
  });
  const long dir_sync = last([&](const std::string& s) { return s == "fsync " + dir.path(); });
  const long first_unlink = first([](const std::string& s) { return s.rfind("unlink ", 0) == 0; });
  std::string all;
  for (const std::string& s : steps) all += s + "\n";
  SCOPED_TRACE(all);
  ASSERT_GE(last_write, 0);
  EXPECT_LT(last_write, build_sync);
  EXPECT_LT(build_sync, rename);
  EXPECT_LT(rename, dir_sync);
  EXPECT_LT(dir_sync, first_unlink);
}

std::string case_name(const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryChangingCommand, CommitCut, ::testing::ValuesIn(kCases), case_name);

}  // namespace
}  // namespace qz::test

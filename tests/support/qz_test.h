// Helpers shared by every test folder: temporary trees, running the real
// binary (with or without a terminal), signals at chosen moments.
//
// This library may call POSIX directly: it stands outside the program.
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace qz::test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes.  Relative names are taken from its root.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return root_; }
  // The full path of a name inside the tree.
  std::string operator/(const std::string& relative) const { return root_ + "/" + relative; }

  // Writes a file, making its directories as needed.
  void write(const std::string& relative, const std::string& data) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void make_dir(const std::string& relative) const;
  // Sets the modification (and access) time, in seconds since 1970.
  void set_mtime(const std::string& relative, time_t seconds) const;
  time_t mtime(const std::string& relative) const;
  // The names in a directory of the tree ("" for the root), sorted, without
  // "." and "..".
  std::vector<std::string> list(const std::string& relative = "") const;

 private:
  std::string root_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);

// Local time becomes UTC for this process, so that DOS stamps and listed
// dates do not depend on the machine's zone.
void use_utc();
// True when both files exist and hold the same bytes.
bool files_equal(const std::string& a, const std::string& b);

// One step of a terminal conversation: once `wait_for` has appeared in the
// child's output (error stream, standard output or the terminal) after the
// previous step's match, and the child is reading the terminal key by key,
// `keys` are typed.  An empty `wait_for` waits only for the key read.
struct KeyStep {
  std::string wait_for;
  std::string keys;
};

struct RunOptions {
  std::string cwd;                                        // "" = current
  std::vector<std::pair<std::string, std::string>> env;  // added or replaced
  std::vector<std::string> unset_env;
  // Standard input: stdin_file when given; else a pipe carrying stdin_data
  // when it is non-empty or stdin_from_data is set (an empty pipe); else
  // /dev/null, or the terminal in run_qz_pty when tty_stdin is set.
  std::string stdin_data;
  std::string stdin_file;
  bool stdin_from_data = false;
  double timeout_seconds = 60;     // then the child is killed
  // A signal sent once, at the first of the moments given.
  int signal = 0;
  std::string signal_when_file;    // this path exists
  std::string signal_when_output;  // this text is in stderr (or the terminal)
  double signal_after_seconds = -1;
  // For run_qz_pty: which standard handles are the terminal.
  bool tty_stdin = true;
  bool tty_stdout = false;
  bool tty_stderr = false;
  std::vector<KeyStep> keys;       // the conversation
  std::string binary;              // "" = the qz binary under test
};

struct RunResult {
  int exit_code = -1;      // -1 when the child did not exit by itself
  int term_signal = 0;     // the signal that ended it, if any
  bool timed_out = false;
  bool signal_sent = false;
  std::string out;         // standard output
  std::string err;         // error stream
  std::string tty;         // what the child wrote to the terminal
};

// Runs the binary without a controlling terminal (a new session), so that
// it can never wait for a human.
RunResult run_qz(const std::vector<std::string>& args, const RunOptions& options = {});
// Runs it with a pseudo-terminal as its controlling terminal and types the
// key steps of the options.
RunResult run_qz_pty(const std::vector<std::string>& args, const RunOptions& options = {});

// A sanitizer report from the binary under test is a failure of the test
// that ran it, whatever status the test expected: the binary gets options
// that halt it on the first report with an exit status of its own, and its
// error stream is searched for a report's text as well.
constexpr int kSanitizerStatus = 86;
// The sanitizer variables for a child: the caller's (or `given`) with the
// status and the halt added.  "NAME=value" entries.
std::vector<std::string> sanitizer_environment(const std::vector<std::pair<std::string, std::string>>& given = {});
// Adds a test failure, with the report, when the child's status or error
// stream shows a sanitizer report.
void expect_no_sanitizer_report(int exit_code, const std::string& err);

// Preloads a module (a shim of tests/support) into the binary under test;
// a sanitizer runtime in the binary is told not to insist on coming first.
void preload(RunOptions& options, const std::string& module);

// A small disk at a new directory of a temporary tree, for the binary under
// test: a preloaded module gives the files below it `size` bytes of room
// ("64k", "12m"), counting what is there when the binary starts, so that
// writes there fail as on a full disk and the free space reported there
// shrinks.  Runs as any user.  `writable` (bytes, when not 0) lets the
// writes fail earlier than the room reported, as when another program
// fills the disk meanwhile.
class SmallDisk {
 public:
  SmallDisk(const TempDir& dir, const std::string& relative, const char* size, long long writable = 0);
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::string& path() const { return path_; }
  // From now on the disk is full up to `bytes` of free room, whatever its
  // files take, as if another program had filled it.
  void leave_free(long long bytes) { free_ = bytes; }
  // The variables that put a child on the small disk ("NAME=value").
  std::vector<std::string> environment() const;
  void apply(RunOptions& options) const;

 private:
  std::string path_;
  long long room_ = 0;
  long long writable_ = 0;
  long long free_ = -1;
};

// The path of the binary under test and of the source tree.
std::string qz_binary();
std::string source_dir();

}  // namespace qz::test

/*
 * Gives tests a scratch directory tree and runs the binary under test as a child process, with its
 * output collected and an overall time limit. A run first builds arguments and environment, then
 * forks; the parent stays in one polling loop that collects output, feeds standard input, sends a
 * chosen signal, types keys and watches for the exit. The simulated small disk works only through
 * environment variables, so its settings must be applied to the options before the run starts.
 * Each finished run is checked for sanitizer reports before its result goes back to the test.
 */
#include <ctime>
#include "support/qz_test.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace qz::test {
namespace {

// Reads errno itself, so call it straight after the failing call, before anything else can change
// the value.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void make_dirs(const std::string& path) {
  // Starting at 1 keeps a leading slash from giving an empty prefix: "/tmp/a" creates "/tmp", then
  // "/tmp/a". An empty path creates nothing.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string prefix = path.substr(0, i);
      // EEXIST is the normal case for the upper directories. It also comes back for a plain file
      // of that name, and then the next level down fails.
      if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) fail("mkdir " + prefix);
    }
  }
}

int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_DP || type == FTW_D) {
    rmdir(path);
  } else {
    unlink(path);
  }
  // A nonzero result would stop the walk, so an entry that can't be removed does not keep the
  // others from being tried.
  return 0;
}

int open_up(const char* path, const struct stat* st, int type, struct FTW*) {
  // Entries can't be removed from a directory without write permission, which a test may have
  // taken away. The mask keeps the mode bits and drops the file type: 0555 becomes 0755.
  if (type == FTW_D) chmod(path, (st->st_mode & 07777) | S_IRWXU);
  return 0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Everything the child needs, built before fork: the child only calls
// async-signal-safe functions until exec.
struct Launch {
  std::vector<std::string> argv_text;
  std::vector<std::string> env_text;
  // Pointers into the two text vectors, each list ended by a null pointer as execve expects.
  // Changing or copying the texts afterwards would leave them pointing at the wrong strings.
  std::vector<char*> argv;
  std::vector<char*> envp;
};

Launch prepare(const std::vector<std::string>& args, const RunOptions& o) {
  Launch l;
  l.argv_text.push_back(o.binary.empty() ? qz_binary() : o.binary);
  l.argv_text.insert(l.argv_text.end(), args.begin(), args.end());
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    // An inherited variable is left out when the caller unsets it or gives it a new value, so the
    // child does not see two entries of one name. The sanitizer variables are left out here
    // because they are added below in their completed form, even when listed in unset_env.
    bool dropped = std::find(o.unset_env.begin(), o.unset_env.end(), name) != o.unset_env.end() ||
                   name == "ASAN_OPTIONS" || name == "UBSAN_OPTIONS";
    for (const auto& kv : o.env) dropped = dropped || kv.first == name;
    if (!dropped) l.env_text.push_back(entry);
  }
  for (const auto& kv : o.env) {
    if (kv.first != "ASAN_OPTIONS" && kv.first != "UBSAN_OPTIONS") l.env_text.push_back(kv.first + "=" + kv.second);
  }
  for (const std::string& entry : sanitizer_environment(o.env)) l.env_text.push_back(entry);
  // Pointers are taken only now that both text vectors are complete: a later push_back could move
  // the strings and their characters.
  for (auto& s : l.argv_text) l.argv.push_back(s.data());
  l.argv.push_back(nullptr);
  for (auto& s : l.env_text) l.envp.push_back(s.data());
  l.envp.push_back(nullptr);
  return l;
}

void child_exit(const char* what) {
  ssize_t ignored = write(2, what, std::strlen(what));
  (void)ignored;
  // Unlike exit, _exit runs no exit handlers and flushes no stdio buffers, which after fork are
  // copies of the parent's.
  _exit(127);
}

RunResult run(const std::vector<std::string>& args, const RunOptions& o, bool with_pty) {
  Launch launch = prepare(args, o);
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  // Close-on-exec removes the child's spare pipe ends at execve, while the copies made by dup2
  // stay open. Without it the child would hold the write end of its own input pipe and never see
  // end of file.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) fail("pipe");
  bool feed = o.stdin_file.empty() && (o.stdin_from_data || !o.stdin_data.empty());
  if (feed && pipe2(in_pipe, O_CLOEXEC) != 0) fail("pipe");
  int master = -1;
  std::string slave_name;
  if (with_pty) {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process
    // itself.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) fail("pty");
    slave_name = ptsname(master);
  }
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    // The child: a session of its own, with the terminal (if any) as its
    // controlling terminal, and default signal dispositions.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals stay ignored across execve, and so does the signal mask, so the test
    // runner's settings would otherwise change how the binary reacts.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGTTOU, SIGTTIN}) signal(sig, SIG_DFL);
    // Must come before TIOCSCTTY, which only a session leader without a terminal may use. It also
    // makes the child's pid its group number, which the kill on timeout relies on.
    setsid();
    int tty = -1;
    if (with_pty) {
      tty = open(slave_name.c_str(), O_RDWR);
      if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) child_exit("cannot attach the terminal\n");
    }
    int in;
    if (!o.stdin_file.empty()) {
      in = open(o.stdin_file.c_str(), O_RDONLY);
    } else if (feed) {
      in = in_pipe[0];
    } else if (with_pty && o.tty_stdin) {
      in = tty;
    } else {
      in = open("/dev/null", O_RDONLY);
    }
    if (in < 0) child_exit("cannot open standard input\n");
    int out = with_pty && o.tty_stdout ? tty : out_pipe[1];
    int err = with_pty && o.tty_stderr ? tty : err_pipe[1];
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) child_exit("dup2\n");
    if (tty > 2) close(tty);
    // Standard input is already open, so a relative stdin_file counts from the parent's directory,
    // but a relative binary path counts from cwd.
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) child_exit("cannot enter the directory\n");
    execve(launch.argv[0], launch.argv.data(), launch.envp.data());
    child_exit("cannot run the binary\n");
  }

  // While the parent held these write ends, its reads could never reach end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (in_pipe[0] >= 0) close(in_pipe[0]);
  int out_fd = out_pipe[0], err_fd = err_pipe[0], in_fd = in_pipe[1];
  set_nonblocking(out_fd);
  set_nonblocking(err_fd);
  if (in_fd >= 0) set_nonblocking(in_fd);
  if (master >= 0) set_nonblocking(master);

  RunResult r;
  std::string combined;     // all output in arrival order, for the key steps
  size_t step = 0, search_from = 0;
  size_t fed = 0;
  bool exited = false;
  int status = 0;
  auto start = std::chrono::steady_clock::now();
  double exit_time = 0;
  // With no data to send, closing at once gives the child an immediate end of file.
  if (in_fd >= 0 && o.stdin_data.empty()) {
    close(in_fd);
    in_fd = -1;
  }

  for (;;) {
    std::vector<pollfd> fds;
    for (int fd : {out_fd, err_fd, master}) {
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
    // The 10 ms limit keeps the loop turning for what poll can't report: the child's exit, a file
    // appearing, the passing of time.
    poll(fds.data(), fds.size(), 10);
    char buffer[65536];
    auto drain = [&](int& fd, std::string& into) {
      if (fd < 0) return;
      for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
          into.append(buffer, static_cast<size_t>(n));
          combined.append(buffer, static_cast<size_t>(n));
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        // End of file (or EIO once the terminal's last user is gone).
        if (fd != master || exited) {
          // Pipes close at end of file. The master stays open while the child runs, since EIO may
          // only mean that the child has not opened the terminal yet.
          close(fd);
          fd = -1;
        }
        return;
      }
    };
    drain(out_fd, r.out);
    drain(err_fd, r.err);
    drain(master, r.tty);
    if (in_fd >= 0) {
      ssize_t n = write(in_fd, o.stdin_data.data() + fed, o.stdin_data.size() - fed);
      // A pipe may take only part of the data; the count lets the next round go on from there.
      if (n > 0) fed += static_cast<size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == o.stdin_data.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
    double elapsed = seconds_since(start);
    if (!exited && o.signal != 0 && !r.signal_sent) {
      // The default of -1 turns the timer off, while 0 sends the signal in the first round.
      bool now = o.signal_after_seconds >= 0 && elapsed >= o.signal_after_seconds;
      if (!o.signal_when_file.empty() && access(o.signal_when_file.c_str(), F_OK) == 0) now = true;
      if (!o.signal_when_output.empty() &&
          (r.err.find(o.signal_when_output) != std::string::npos ||
           r.tty.find(o.signal_when_output) != std::string::npos)) {
        now = true;
      }
      if (now) {
        kill(pid, o.signal);
        r.signal_sent = true;
      }
    }
    if (!exited && master >= 0 && step < o.keys.size()) {
      const KeyStep& s = o.keys[step];
      size_t at = s.wait_for.empty() ? search_from : combined.find(s.wait_for, search_from);
      termios mode {};
      // Line mode switched off shows that the child is ready for single keys. Keys typed earlier
      // could be handled as line input or thrown away when the mode changes.
      bool reading_keys = tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
      if (at != std::string::npos && reading_keys) {
        ssize_t ignored = write(master, s.keys.data(), s.keys.size());
        (void)ignored;
        // The next search starts behind this match: after "Name?" is found at 0 it starts at 5, so
        // a second step waiting for "Name?" needs a new prompt.
        search_from = at + s.wait_for.size();
        ++step;
      }
    }
    if (!exited) {
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        exited = true;
        exit_time = elapsed;
      } else if (elapsed > o.timeout_seconds) {
        r.timed_out = true;
        kill(-pid, SIGKILL);  // its whole session's group, helpers included
        // Reaches the child even if it has not yet called setsid, when no group of that number
        // exists.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        exited = true;
        exit_time = elapsed;
      }
    }
    // The exit may be noticed after this round's reads, so the pipes are read on to their end to
    // catch the last output.
    bool open_fds = out_fd >= 0 || err_fd >= 0 || (master >= 0 && !exited);
    // A grandchild holding a pipe must not keep us waiting for ever.
    if (exited && (!open_fds || elapsed - exit_time > 2.0)) break;
  }
  for (int fd : {out_fd, err_fd, master, in_fd}) {
    if (fd >= 0) close(fd);
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.term_signal = WTERMSIG(status);
  // The terminal text is searched too, because the error stream may have been sent there.
  expect_no_sanitizer_report(r.exit_code, r.err + r.tty);
  return r;
}

}  // namespace

std::vector<std::string> sanitizer_environment(const std::vector<std::pair<std::string, std::string>>& given) {
  std::vector<std::string> env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* inherited = getenv(name);
    std::string value = inherited != nullptr ? inherited : "";
    // A given value replaces the inherited one, and the last of several wins. ASAN_OPTIONS given
    // as "detect_leaks=0" becomes "detect_leaks=0:halt_on_error=1:exitcode=86".
    for (const auto& kv : given) {
      if (kv.first == name) value = kv.second;
    }
    // Later options win, so the status and the halt cannot be undone.
    value += std::string(value.empty() ? "" : ":") + "halt_on_error=1:exitcode=" + std::to_string(kSanitizerStatus);
    env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

void preload(RunOptions& options, const std::string& module) {
  options.env.push_back({"LD_PRELOAD", module});
  std::string asan;
  for (const auto& kv : options.env) {
    if (kv.first == "ASAN_OPTIONS") asan = kv.second;
  }
  if (asan.empty() && getenv("ASAN_OPTIONS") != nullptr) asan = getenv("ASAN_OPTIONS");
  // The last entry wins in sanitizer_environment, so this one must carry the earlier options along
  // or they would be lost.
  options.env.push_back({"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"});
}

void expect_no_sanitizer_report(int exit_code, const std::string& err) {
  static const char* const kReportTexts[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                             "SUMMARY: UndefinedBehaviorSanitizer", ": runtime error: "};
  bool report = exit_code == kSanitizerStatus;
  for (const char* text : kReportTexts) report = report || err.find(text) != std::string::npos;
  // ADD_FAILURE records the failure without leaving the function, so the caller still gets its
  // result.
  if (report) ADD_FAILURE() << "the binary under test reported a memory or undefined-behaviour error:\n" << err;
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qz_test_XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with a closing
  // null.
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  if (mkdtemp(text.data()) == nullptr) fail("mkdtemp");
  root_ = text.data();
}

TempDir::~TempDir() {
  // Permissions are opened from the top down, then entries are removed from the bottom up, since
  // rmdir needs an empty directory. FTW_PHYS keeps both walks from following symbolic links out of
  // the tree.
  nftw(root_.c_str(), open_up, 16, FTW_PHYS);
  nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void TempDir::write(const std::string& relative, const std::string& data) const {
  std::string full = *this / relative;
  size_t slash = full.rfind('/');
  make_dirs(full.substr(0, slash));
  write_file(full, data);
}

std::string TempDir::read(const std::string& relative) const { return read_file(*this / relative); }

bool TempDir::exists(const std::string& relative) const {
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link with no target still counts as existing.
  return lstat((*this / relative).c_str(), &st) == 0;
}

void TempDir::make_dir(const std::string& relative) const { make_dirs(*this / relative); }

void TempDir::set_mtime(const std::string& relative, time_t seconds) const {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = seconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, (*this / relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) fail("utimensat");
}

time_t TempDir::mtime(const std::string& relative) const {
  struct stat st {};
  // Follows a symbolic link, whereas set_mtime changes the link's own time.
  if (stat((*this / relative).c_str(), &st) != 0) fail("stat " + relative);
  return st.st_mtime;
}

std::vector<std::string> TempDir::list(const std::string& relative) const {
  std::vector<std::string> names;
  DIR* d = opendir(relative.empty() ? root_.c_str() : (*this / relative).c_str());
  if (d == nullptr) fail("opendir " + relative);
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(d);
  // readdir promises no order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool files_equal(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::ostringstream sx, sy;
  sx << x.rdbuf();
  sy << y.rdbuf();
  return sx.str() == sy.str();
}

RunResult run_qz(const std::vector<std::string>& args, const RunOptions& options) {
  return run(args, options, false);
}

RunResult run_qz_pty(const std::vector<std::string>& args, const RunOptions& options) {
  return run(args, options, true);
}

std::string qz_binary() { return QZ_BINARY; }
std::string source_dir() { return QZ_SOURCE_DIR; }

void use_utc() {
  // Children get this too, because prepare copies the current environment.
  setenv("TZ", "UTC0", 1);
  tzset();
}

SmallDisk::SmallDisk(const TempDir& dir, const std::string& relative, const char* size, long long writable)
    : path_(dir / relative), writable_(writable) {
  dir.make_dir(relative);
  char* unit = nullptr;
  room_ = std::strtoll(size, &unit, 10);
  // "64k" gives 64 << 10 = 65536 bytes and "12m" gives 12 << 20 = 12582912; a number alone is
  // taken as bytes.
  if (unit != nullptr && (*unit == 'k' || *unit == 'K')) room_ <<= 10;
  if (unit != nullptr && (*unit == 'm' || *unit == 'M')) room_ <<= 20;
}

std::vector<std::string> SmallDisk::environment() const {
  std::vector<std::string> env{"LD_PRELOAD=" QZ_FAULT_SHIM, "QZ_FAULT_DISK=" + path_,
                               "QZ_FAULT_ROOM=" + std::to_string(room_)};
  if (writable_ != 0) env.push_back("QZ_FAULT_WRITABLE=" + std::to_string(writable_));
  // Zero free bytes is a real setting, so -1 stands for unset here, while for writable_ zero means
  // no limit.
  if (free_ >= 0) env.push_back("QZ_FAULT_FREE=" + std::to_string(free_));
  return env;
}

void SmallDisk::apply(RunOptions& options) const {
  for (const std::string& entry : environment()) {
    size_t eq = entry.find('=');
    if (entry.compare(0, eq, "LD_PRELOAD") == 0) {
      // LD_PRELOAD goes through preload so that the sanitizer option it needs is added with it.
      preload(options, entry.substr(eq + 1));
    } else {
      options.env.push_back({entry.substr(0, eq), entry.substr(eq + 1)});
    }
  }
}

}  // namespace qz::test

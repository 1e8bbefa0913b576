// Running the real binary as a child that the test can disturb while it
// works: a signal after a delay measured in microseconds, a file changed
// once a text shows on its error stream, many children at once.  Output
// goes to files, so a child never blocks on a full pipe while the test is
// busy elsewhere.
//
// Test code, outside the program: it calls POSIX directly.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/qz_test.h"

extern char** environ;

namespace qz::test {

// The environment of a child: the caller's, without the variables that
// would change where the program builds archives or which options it takes.
inline std::vector<std::string> clean_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (name == "TMP" || name == "QZO" || name == "QZOPT" || name == "TZ") continue;
    if (name == "ASAN_OPTIONS" || name == "UBSAN_OPTIONS") continue;
    env.push_back(entry);
  }
  env.push_back("TZ=UTC0");
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    env.push_back(std::string(name) + "=" + (value != nullptr ? value : ""));
  }
  return env;
}

struct Child {
  pid_t pid = -1;
  std::string out_path;
  std::string err_path;
  std::chrono::steady_clock::time_point started;
};

struct Finished {
  int exit_code = -1;    // -1 when it did not exit by itself
  int term_signal = 0;
  bool timed_out = false;
  double seconds = 0;    // from the start to the end
  std::string out;
  std::string err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts the binary in `cwd` with standard input from /dev/null, standard
// output and the error stream in `log_stem`.out / .err, in a session of
// its own (no terminal, no signals from the test's terminal).
// `extra_env` entries ("NAME=value") are added to the clean environment.
inline Child start_qz(const std::vector<std::string>& args, const std::string& cwd, const std::string& log_stem,
                      const std::vector<std::string>& extra_env = {}) {
  std::vector<std::string> argv_text{qz_binary()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text = clean_environment();
  for (const std::string& entry : extra_env) {
    const std::string name = entry.substr(0, entry.find('='));
    std::erase_if(env_text, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    env_text.push_back(entry);
  }
  // The sanitizer's status and halt stay whatever the test added.
  for (std::string& e : env_text) {
    if (e.rfind("ASAN_OPTIONS=", 0) == 0 || e.rfind("UBSAN_OPTIONS=", 0) == 0) {
      e += ":halt_on_error=1:exitcode=" + std::to_string(kSanitizerStatus);
    }
  }
  std::vector<char*> argv, envp;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  Child c;
  c.out_path = log_stem + ".out";
  c.err_path = log_stem + ".err";
  int out = open(c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = open(c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  c.started = std::chrono::steady_clock::now();
  c.pid = fork();
  if (c.pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
    setsid();
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out);
  close(err);
  close(in);
  return c;
}

// Waits for the child (killing it after `timeout` seconds) and reads its
// output.
inline Finished finish(const Child& c, double timeout = 120) {
  Finished f;
  int status = 0;
  for (;;) {
    pid_t w = waitpid(c.pid, &status, WNOHANG);
    if (w == c.pid) break;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.started).count();
    if (elapsed > timeout) {
      f.timed_out = true;
      kill(c.pid, SIGKILL);
      waitpid(c.pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c.started).count();
  if (WIFEXITED(status)) f.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) f.term_signal = WTERMSIG(status);
  f.out = slurp(c.out_path);
  f.err = slurp(c.err_path);
  expect_no_sanitizer_report(f.exit_code, f.err);
  return f;
}

inline Finished run_in(const std::vector<std::string>& args, const std::string& cwd, const std::string& log_stem,
                       double timeout = 120, const std::vector<std::string>& extra_env = {}) {
  return finish(start_qz(args, cwd, log_stem, extra_env), timeout);
}
// The same on a small disk (see SmallDisk).
inline Finished run_in(const std::vector<std::string>& args, const std::string& cwd, const std::string& log_stem,
                       const SmallDisk& disk) {
  std::vector<std::string> env = disk.environment();
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
  return finish(start_qz(args, cwd, log_stem, env));
}

// Sends `sig` `delay` seconds after the start (sleeping, not polling, so
// that the moment is exact to a few microseconds).
inline Finished run_with_signal(const std::vector<std::string>& args, const std::string& cwd,
                                const std::string& log_stem, double delay, int sig) {
  Child c = start_qz(args, cwd, log_stem);
  auto when = c.started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(delay));
  std::this_thread::sleep_until(when);
  kill(c.pid, sig);
  return finish(c);
}

// Deterministic text of varied words, so that files compress like text but
// not all alike.
inline std::string varied_text(uint32_t seed, size_t size) {
  static const char* const kWords[] = {"archive", "entry", "header", "level", "packed", "stored", "window",
                                       "match",   "tree",  "code",   "block", "table",  "signal", "commit",
                                       "rename",  "hold",  "build",  "crc",   "bytes",  "name"};
  std::string text;
  text.reserve(size + 32);
  uint32_t x = seed * 2654435761u + 12345u;
  unsigned line = 1;
  while (text.size() < size) {
    text += std::to_string(line++);
    int words = 3 + static_cast<int>(x % 9);
    for (int i = 0; i < words; ++i) {
      x = x * 1664525u + 1013904223u;
      text += ' ';
      text += kWords[(x >> 16) % (sizeof kWords / sizeof kWords[0])];
      if ((x >> 8) % 7 == 0) text += std::to_string(x % 1000);
    }
    text += '\n';
  }
  text.resize(size);
  return text;
}

// Bytes that do not compress, so that the program stores them.
inline std::string noise(uint32_t seed, size_t size) {
  std::string data(size, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  return data;
}

inline bool set_mtime_at(const std::string& path, time_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = seconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The names in a directory, sorted, without "." and "..".
inline std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  DIR* d = opendir(directory.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The names in a directory that begin with the temporary-file stem.
inline std::vector<std::string> temporary_names_in(const TempDir& dir, const std::string& relative) {
  std::vector<std::string> found;
  for (const std::string& name : dir.list(relative)) {
    if (name.rfind("QZTMP", 0) == 0) found.push_back(name);
  }
  return found;
}

}  // namespace qz::test

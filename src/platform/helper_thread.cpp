// Helper threads with every signal blocked, stopped at exit.
#include "platform/helper_thread.h"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "platform/file_identity.h"

namespace qz::platform {

// Settles how many threads compression may use, wraps the life of one thread, and gives helpers
// page mappings and a file reader of their own. The count comes from the environment or, failing
// that, from the affinity mask of the process. Mapping and unmapping both round through
// page_rounded, so a block has to be released with the size it was mapped with. HelperFile checks
// the opened descriptor, not the path, and reads until the buffer is full or the file ends.
unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

unsigned worker_threads() {
  const char* text = std::getenv("QZ_THREADS");
  if (text != nullptr && *text != '\0') {
    unsigned long value = 0;
    const char* p = text;
    // Digits only: a sign, a space or a suffix makes the setting not a
    // number, and the default holds.
    while (*p >= '0' && *p <= '9' && value <= kMostWorkerThreads) {
      // The loop stops once value passes 64, so a long run of digits cannot overflow: "1000"
      // leaves it at 100, the next loop skips the last digit, and the result is 64.
      value = value * 10 + static_cast<unsigned long>(*p - '0');
      ++p;
    }
    while (*p >= '0' && *p <= '9') ++p;
    // Zero, or text after the digits as in "8x", falls through to the default.
    if (*p == '\0' && value > 0) {
      return static_cast<unsigned>(std::min<unsigned long>(value, kMostWorkerThreads));
    }
  }
  return std::min(usable_processors(), kMostWorkerThreads);
}

bool HelperThread::start(void (*work)(void*), void* context) {
  // The new thread inherits the mask in force when it is made.
  sigset_t all, previous;
  sigfillset(&all);
  if (pthread_sigmask(SIG_SETMASK, &all, &previous) != 0) return false;
  bool started = true;
  try {
    thread_ = std::thread(work, context);
  } catch (const std::system_error&) {
    started = false;
  }
  // Runs whether or not the thread started; otherwise the caller would be left with its signals
  // blocked.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

void HelperThread::join() {
  if (thread_.joinable()) thread_.join();
}

void HelperThread::detach() {
  if (thread_.joinable()) thread_.detach();
}

size_t page_rounded(size_t size) {
  static const size_t page = [] {
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : size_t{4096};
  }();
  return (size + page - 1) / page * page;
}

uint8_t* map_pages(size_t size) {
  if (size == 0) return nullptr;
  void* p = mmap(nullptr, page_rounded(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

void unmap_pages(uint8_t* data, size_t size, size_t keep) {
  if (data == nullptr) return;
  const size_t mapped = page_rounded(size);
  const size_t kept = page_rounded(keep);
  // The page holding the last kept byte stays: with 4096-byte pages, size 10000 and keep 5000 give
  // 12288 mapped and 8192 kept, so 4096 bytes go back.
  if (kept < mapped) munmap(data + kept, mapped - kept);
}

void give_back_freed_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

bool HelperFile::open(const char* path, uint64_t largest) {
  close();
  // Non-blocking, so that a FIFO put in the file's place cannot hold the
  // helper; it is refused below as not regular anyway.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > largest) {
    ::close(fd);
    return false;
  }
  identity_ = identity_of(st);
  fd_ = fd;
  return true;
}

long HelperFile::read(uint8_t* data, size_t size) {
  if (fd_ < 0) return -1;
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd_, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // End of file: the caller gets a short count, not an error.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}

void HelperFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace qz::platform

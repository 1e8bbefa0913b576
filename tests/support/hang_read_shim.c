/* Loaded into the binary under test (LD_PRELOAD), to hold reads of two
 * file names as on a file system that stopped answering or slowed down:
 *  - a read of a file named HANG.TXT on any thread but the main one never
 *    returns; on the main thread it waits 50 ms and ends with EINTR, which
 *    the program takes as an interrupted read and starts again after looking
 *    for a pending break, so a run whose helpers were too slow to take the
 *    file still stays there until the test's signal, however early it came;
 *  - every read of a file named SLOW.TXT once its first bytes were read
 *    waits 50 ms first, and each such wait creates the file that
 *    QZ_SLOW_MARK names, so that a test knows the file is being read.  A
 *    signal ends the wait of the main thread early with EINTR, as a slow
 *    device's read would end (helper threads block every signal).
 * Every other read goes to the system. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* The base name of the file behind a handle, or "" */
static void name_of(int fd, char* name, size_t size) {
  char link[64];
  char target[4096];
  name[0] = '\0';
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return;
  target[n] = '\0';
  const char* base = strrchr(target, '/');
  snprintf(name, size, "%s", base != NULL ? base + 1 : target);
}

static void mark_slow_read(void) {
  const char* mark = getenv("QZ_SLOW_MARK");
  if (mark == NULL) return;
  int fd = (int)syscall(SYS_openat, AT_FDCWD, mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) syscall(SYS_close, fd);
}

ssize_t read(int fd, void* data, size_t size) {
  char name[256];
  name_of(fd, name, sizeof name);
  if (strcmp(name, "HANG.TXT") == 0) {
    if (syscall(SYS_gettid) != getpid()) {
      for (;;) sleep(1000);
    }
    struct timespec wait = {0, 50 * 1000 * 1000};
    nanosleep(&wait, NULL);
    errno = EINTR;
    return -1;
  }
  if (strcmp(name, "SLOW.TXT") == 0 && lseek(fd, 0, SEEK_CUR) > 0) {
    mark_slow_read();
    struct timespec wait = {0, 50 * 1000 * 1000};
    if (nanosleep(&wait, NULL) != 0) {
      errno = EINTR;
      return -1;
    }
  }
  return syscall(SYS_read, fd, data, size);
}

/* Loaded into the binary under test (LD_PRELOAD): a read of a file named
 * HANG.TXT on any thread but the main one never returns, as on a file
 * system that stopped answering.  Every other read goes to the system. */
#define _GNU_SOURCE
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static int names_the_hanging_file(int fd) {
  char link[64];
  char target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  const char* name = strrchr(target, '/');
  return name != NULL && strcmp(name + 1, "HANG.TXT") == 0;
}

ssize_t read(int fd, void* data, size_t size) {
  if (syscall(SYS_gettid) != getpid() && names_the_hanging_file(fd)) {
    for (;;) sleep(1000);
  }
  return syscall(SYS_read, fd, data, size);
}

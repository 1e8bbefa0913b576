/* Loaded into the binary under test (LD_PRELOAD): puts a fault at one
 * chosen step of the file operations, or emulates a small disk, so that the
 * moments of a commit can be cut one by one without root and without luck.
 *
 *   QZ_FAULT_CUT=OP:N:HOW  the Nth call of OP (write, fsync, link, rename,
 *                          unlink, read; writes and reads count only on
 *                          regular files, and reads are never traced) is
 *                          cut: HOW is "kill" (the process dies just before
 *                          the call, as in a crash), "fail" (that one call
 *                          fails) or "failall" (it and every later call of
 *                          OP fail; for write: the disk is full from then
 *                          on, the Nth write taking half its bytes) or
 *                          "sigint" (Ctrl-C arrives just before the call,
 *                          which then goes on).
 *   QZ_FAULT_PATH=TEXT     only calls on a path that contains TEXT count.
 *   QZ_FAULT_MARK=PATH     the first cut writes what it cut into PATH, so
 *                          that a test knows the step existed.
 *   QZ_FAULT_TRACE=PATH    every step (of the kinds above) is appended to
 *                          PATH as a line "OP PATH [-> PATH]", in order.
 *   QZ_FAULT_DISK=DIR      a small disk: the files below DIR share
 *   QZ_FAULT_ROOM=BYTES    this many bytes, counted by the blocks the files
 *                          there take at each moment.  statvfs there reports
 *                          what is left; a write there that does not fit
 *                          takes what fits, the next one fails.
 *   QZ_FAULT_FREE=BYTES    in place of the room: the bytes free at the start,
 *                          whatever the files there take.
 *   QZ_FAULT_WRITABLE=B    writes fail once the files take B bytes more than
 *                          at the start, whatever statvfs reports, as when
 *                          another program fills the disk meanwhile.  A
 *                          rename or link between the small disk and any
 *                          other place fails as across file systems.
 *
 * Failures set EIO, or ENOSPC for writes.  Everything else goes to the
 * system unchanged. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { OP_WRITE, OP_FSYNC, OP_LINK, OP_RENAME, OP_UNLINK, OP_READ, OP_COUNT };
static const char* const op_names[OP_COUNT] = {"write", "fsync", "link", "rename", "unlink", "read"};

enum { HOW_KILL, HOW_FAIL, HOW_FAIL_ALL, HOW_SIGINT };

struct Plan {
  int ready;
  int op;  /* -1: no cut */
  long at;
  int how;
  const char* mark;
  const char* trace;
  const char* path_filter;
  const char* disk;
  size_t disk_length;
  long long capacity;         /* what the files may take, statvfs */
  long long write_capacity;   /* what they may take, writes */
};

static struct Plan plan;
static long calls[OP_COUNT];
static int marked;

/* The blocks the files below the small disk take now, each file once. */
enum { MAX_FILES = 512 };
static ino_t seen[MAX_FILES];
static int seen_count;
static long long taken;

static int count_taken(const char* path, const struct stat* st, int type, struct FTW* where) {
  (void)path;
  (void)where;
  if (type != FTW_F) return 0;
  for (int i = 0; i < seen_count; ++i) {
    if (seen[i] == st->st_ino) return 0;
  }
  if (seen_count < MAX_FILES) seen[seen_count++] = st->st_ino;
  taken += (long long)st->st_blocks * 512;
  return 0;
}

static long long taken_now(void) {
  seen_count = 0;
  taken = 0;
  nftw(plan.disk, count_taken, 8, FTW_PHYS);
  return taken;
}

static void read_plan(void) {
  if (plan.ready) return;
  plan.op = -1;
  const char* cut = getenv("QZ_FAULT_CUT");
  if (cut != NULL) {
    for (int op = 0; op < OP_COUNT; ++op) {
      size_t n = strlen(op_names[op]);
      if (strncmp(cut, op_names[op], n) == 0 && cut[n] == ':') {
        char* rest = NULL;
        plan.at = strtol(cut + n + 1, &rest, 10);
        if (rest != NULL && *rest == ':') {
          ++rest;
          plan.how = strcmp(rest, "kill") == 0      ? HOW_KILL
                     : strcmp(rest, "failall") == 0 ? HOW_FAIL_ALL
                     : strcmp(rest, "sigint") == 0  ? HOW_SIGINT
                                                    : HOW_FAIL;
        }
        plan.op = op;
      }
    }
  }
  plan.mark = getenv("QZ_FAULT_MARK");
  plan.trace = getenv("QZ_FAULT_TRACE");
  plan.path_filter = getenv("QZ_FAULT_PATH");
  plan.disk = getenv("QZ_FAULT_DISK");
  plan.disk_length = plan.disk != NULL ? strlen(plan.disk) : 0;
  plan.ready = 1;
  if (plan.disk == NULL) return;
  const long long at_start = taken_now();
  const char* room = getenv("QZ_FAULT_ROOM");
  const char* free_at_start = getenv("QZ_FAULT_FREE");
  const char* writable = getenv("QZ_FAULT_WRITABLE");
  plan.capacity = free_at_start != NULL ? at_start + atoll(free_at_start) : room != NULL ? atoll(room) : 0;
  plan.write_capacity = writable != NULL ? at_start + atoll(writable) : plan.capacity;
}

static void write_step(const char* into, int flags, const char* what, const char* a, const char* b) {
  char text[8400];
  int n = snprintf(text, sizeof text, "%s %s%s%s\n", what, a != NULL ? a : "", b != NULL ? " -> " : "",
                   b != NULL ? b : "");
  int fd = (int)syscall(SYS_openat, AT_FDCWD, into, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
  if (fd < 0) return;
  if (n > 0) syscall(SYS_write, fd, text, (size_t)n < sizeof text ? (size_t)n : sizeof text - 1);
  syscall(SYS_close, fd);
}

static void write_mark(const char* what, const char* a, const char* b) {
  if (plan.mark == NULL || marked) return;
  marked = 1;
  write_step(plan.mark, O_TRUNC, what, a, b);
}

/* What the call does under the plan: 0 go on, 1 fail it.  Kills the
 * process for a "kill" cut.  Not traced. */
static int cut_untraced(int op, const char* a, const char* b) {
  if (op != plan.op) return 0;
  if (plan.path_filter != NULL && (a == NULL || strstr(a, plan.path_filter) == NULL)) return 0;
  long n = __atomic_add_fetch(&calls[op], 1, __ATOMIC_SEQ_CST);
  if (n < plan.at || (n > plan.at && plan.how != HOW_FAIL_ALL)) return 0;
  if (n == plan.at) write_mark(op_names[op], a, b);
  if (plan.how == HOW_KILL) syscall(SYS_kill, getpid(), SIGKILL);
  if (plan.how == HOW_SIGINT) {
    syscall(SYS_kill, getpid(), SIGINT);
    return 0;
  }
  return 1;
}

static int cut_here(int op, const char* a, const char* b) {
  read_plan();
  if (plan.trace != NULL) write_step(plan.trace, O_APPEND, op_names[op], a, b);
  return cut_untraced(op, a, b);
}

static int fd_path(int fd, char* target, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = (ssize_t)syscall(SYS_readlinkat, AT_FDCWD, link, target, size - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  return 1;
}

static int regular_file(int fd) {
  struct stat st;
  return syscall(SYS_fstat, fd, &st) == 0 && S_ISREG(st.st_mode);
}

static int below_disk(const char* path) {
  if (plan.disk == NULL) return 0;
  char real[4096];
  const char* full = path;
  if (path[0] != '/') {
    if (realpath(".", real) == NULL) return 0;
    size_t used = strlen(real);
    snprintf(real + used, sizeof real - used, "/%s", path);
    full = real;
  }
  return strncmp(full, plan.disk, plan.disk_length) == 0 &&
         (full[plan.disk_length] == '/' || full[plan.disk_length] == '\0');
}

ssize_t write(int fd, const void* data, size_t size) {
  read_plan();
  if ((plan.op == OP_WRITE || plan.disk != NULL || plan.trace != NULL) && regular_file(fd)) {
    char path[4096];
    if (!fd_path(fd, path, sizeof path)) path[0] = '\0';
    if (cut_here(OP_WRITE, path, NULL)) {
      /* A disk that fills: the first failing write takes what fits. */
      long n = __atomic_load_n(&calls[OP_WRITE], __ATOMIC_SEQ_CST);
      if (plan.how == HOW_FAIL_ALL && n == plan.at && size > 1) {
        return (ssize_t)syscall(SYS_write, fd, data, size / 2);
      }
      errno = ENOSPC;
      return -1;
    }
    if (plan.disk != NULL && below_disk(path)) {
      /* Every byte written takes room (a hole filled, an end extended). */
      const long long grows = (long long)size;
      long long left = plan.write_capacity - taken_now();
      if (grows > 0 && left <= 0) {
        errno = ENOSPC;
        return -1;
      }
      if (grows > left) size -= (size_t)(grows - left);
    }
  }
  return (ssize_t)syscall(SYS_write, fd, data, size);
}

/* Reads fail only when a cut asks for it: EIO, as from a bad sector. */
ssize_t read(int fd, void* data, size_t size) {
  read_plan();
  if (plan.op == OP_READ && regular_file(fd)) {
    char path[4096];
    if (!fd_path(fd, path, sizeof path)) path[0] = '\0';
    if (cut_untraced(OP_READ, path, NULL)) {
      errno = EIO;
      return -1;
    }
  }
  return (ssize_t)syscall(SYS_read, fd, data, size);
}

static int fail_with(int error) {
  errno = error;
  return -1;
}

static int sync_cut(int fd) {
  char path[4096];
  if (!fd_path(fd, path, sizeof path)) path[0] = '\0';
  return cut_here(OP_FSYNC, path, NULL);
}

int fsync(int fd) { return sync_cut(fd) ? fail_with(EIO) : (int)syscall(SYS_fsync, fd); }
int fdatasync(int fd) { return sync_cut(fd) ? fail_with(EIO) : (int)syscall(SYS_fdatasync, fd); }

static int across_disks(const char* from, const char* to) {
  read_plan();
  return plan.disk != NULL && below_disk(from) != below_disk(to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (cut_here(OP_LINK, from, to)) return fail_with(EIO);
  if (across_disks(from, to)) return fail_with(EXDEV);
  return (int)syscall(SYS_linkat, from_dir, from, to_dir, to, flags);
}
int link(const char* from, const char* to) { return linkat(AT_FDCWD, from, AT_FDCWD, to, 0); }

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
  if (cut_here(OP_RENAME, from, to)) return fail_with(EIO);
  if (across_disks(from, to)) return fail_with(EXDEV);
  return (int)syscall(SYS_renameat2, from_dir, from, to_dir, to, flags);
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return renameat2(from_dir, from, to_dir, to, 0);
}
int rename(const char* from, const char* to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0); }

int unlinkat(int dir, const char* path, int flags) {
  if (cut_here(OP_UNLINK, path, NULL)) return fail_with(EIO);
  return (int)syscall(SYS_unlinkat, dir, path, flags);
}
int unlink(const char* path) { return unlinkat(AT_FDCWD, path, 0); }

/* The room of the small disk, less what its files take. */
static void shrink_room(struct statvfs* vfs) {
  long long left = plan.capacity - taken_now();
  if (left < 0) left = 0;
  unsigned long unit = vfs->f_frsize != 0 ? vfs->f_frsize : 4096;
  vfs->f_bavail = vfs->f_bfree = (fsblkcnt_t)((unsigned long long)left / unit);
}

int statvfs(const char* path, struct statvfs* vfs) {
  read_plan();
  int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_PATH | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = fstatvfs(fd, vfs);
  syscall(SYS_close, fd);
  if (rc == 0 && below_disk(path)) shrink_room(vfs);
  return rc;
}

// A library the end-to-end tests preload (LD_PRELOAD) into a client process
// to kill it at a chosen change of the files in one directory, the way a
// kill -9 would stop it there: it counts the calls that change a file
// under $KV_KILL_DIR (creating or truncating opens, writes, truncations,
// space allocations, renames, links and deletions; a call naming a file
// by its descriptor is placed by /proc/self/fd) and, at call number
// $KV_KILL_AT (from 1), sends itself SIGKILL before the call is made. A
// test runs one operation with the numbers 1, 2, ... until a run ends on
// its own: every change of the operation then had a kill just before it,
// whatever its timing. Without both variables the calls pass untouched.
//
// In C, so that its definitions match the C library's declarations
// exactly. Not built with the sanitizers: it forwards to the C library's own
// functions (dlsym RTLD_NEXT), under a sanitizer runtime preloaded before
// it as well.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long changes;

static const char* killDirectory(void) {
  static int read;
  static const char* directory;
  if (!read) {
    directory = getenv("KV_KILL_DIR");
    if (directory && !*directory) directory = NULL;
    read = 1;
  }
  return directory;
}

static long killAt(void) {
  static int read;
  static long at;
  if (!read) {
    const char* text = getenv("KV_KILL_AT");
    at = text ? atol(text) : 0;
    read = 1;
  }
  return at;
}

static int under(const char* path) {
  const char* directory = killDirectory();
  if (!directory || !path) return 0;
  size_t length = strlen(directory);
  return strncmp(path, directory, length) == 0 && (path[length] == '/' || path[length] == 0);
}

/* A path as given (relative ones against the working directory or the
   directory descriptor). */
static int pathUnder(int directoryFd, const char* path) {
  if (!killDirectory()) return 0;
  if (path && path[0] == '/') return under(path);
  char base[4096];
  ssize_t got = -1;
  if (directoryFd == AT_FDCWD) {
    if (getcwd(base, sizeof(base))) got = (ssize_t)strlen(base);
  } else {
    char link[64];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", directoryFd);
    got = readlink(link, base, sizeof(base) - 1);
  }
  if (got < 0) return 0;
  base[got] = 0;
  char whole[8192];
  snprintf(whole, sizeof(whole), "%s/%s", base, path ? path : "");
  return under(whole);
}

/* The file a descriptor names. */
static int fdUnder(int fd) {
  if (!killDirectory() || fd < 0) return 0;
  char link[64], target[4096];
  snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  ssize_t got = readlink(link, target, sizeof(target) - 1);
  if (got < 0) return 0;
  target[got] = 0;
  return under(target);
}

static void change(int counted) {
  if (!counted || killAt() <= 0) return;
  if (__atomic_add_fetch(&changes, 1, __ATOMIC_SEQ_CST) == killAt()) kill(getpid(), SIGKILL);
}

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

static int changesByOpen(int flags) { return (flags & (O_CREAT | O_TRUNC)) != 0; }

#define MODE_OF(flags)                          \
  mode_t mode = 0;                              \
  if ((flags) & (O_CREAT | O_TMPFILE)) {        \
    va_list args;                               \
    va_start(args, flags);                      \
    mode = (mode_t)va_arg(args, int);           \
    va_end(args);                               \
  }

int open(const char* path, int flags, ...) {
  MODE_OF(flags)
  change(changesByOpen(flags) && pathUnder(AT_FDCWD, path));
  static int (*real)(const char*, int, ...);
  if (!real) real = (int (*)(const char*, int, ...))next("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  MODE_OF(flags)
  change(changesByOpen(flags) && pathUnder(AT_FDCWD, path));
  static int (*real)(const char*, int, ...);
  if (!real) real = (int (*)(const char*, int, ...))next("open64");
  return real(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  MODE_OF(flags)
  change(changesByOpen(flags) && pathUnder(directory, path));
  static int (*real)(int, const char*, int, ...);
  if (!real) real = (int (*)(int, const char*, int, ...))next("openat");
  return real(directory, path, flags, mode);
}

#define FORWARD(result, name, params, args, counted)      \
  result name params {                                     \
    change(counted);                                       \
    static result(*real) params;                           \
    if (!real) real = (result(*) params)next(#name);       \
    return real args;                                      \
  }

FORWARD(ssize_t, write, (int fd, const void* buffer, size_t count), (fd, buffer, count), fdUnder(fd))
FORWARD(ssize_t, pwrite, (int fd, const void* buffer, size_t count, off_t offset), (fd, buffer, count, offset),
        fdUnder(fd))
FORWARD(ssize_t, pwrite64, (int fd, const void* buffer, size_t count, off64_t offset), (fd, buffer, count, offset),
        fdUnder(fd))
FORWARD(ssize_t, writev, (int fd, const struct iovec* pieces, int count), (fd, pieces, count), fdUnder(fd))
FORWARD(ssize_t, pwritev, (int fd, const struct iovec* pieces, int count, off_t offset), (fd, pieces, count, offset),
        fdUnder(fd))
FORWARD(int, ftruncate, (int fd, off_t length), (fd, length), fdUnder(fd))
FORWARD(int, ftruncate64, (int fd, off64_t length), (fd, length), fdUnder(fd))
FORWARD(int, truncate, (const char* path, off_t length), (path, length), pathUnder(AT_FDCWD, path))
FORWARD(int, fallocate, (int fd, int mode, off_t offset, off_t length), (fd, mode, offset, length), fdUnder(fd))
FORWARD(int, posix_fallocate, (int fd, off_t offset, off_t length), (fd, offset, length), fdUnder(fd))
FORWARD(int, rename, (const char* from, const char* to), (from, to),
        pathUnder(AT_FDCWD, from) || pathUnder(AT_FDCWD, to))
FORWARD(int, renameat, (int fromDirectory, const char* from, int toDirectory, const char* to),
        (fromDirectory, from, toDirectory, to), pathUnder(fromDirectory, from) || pathUnder(toDirectory, to))
FORWARD(int, renameat2, (int fromDirectory, const char* from, int toDirectory, const char* to, unsigned int flags),
        (fromDirectory, from, toDirectory, to, flags), pathUnder(fromDirectory, from) || pathUnder(toDirectory, to))
FORWARD(int, link, (const char* from, const char* to), (from, to), pathUnder(AT_FDCWD, to))
FORWARD(int, linkat, (int fromDirectory, const char* from, int toDirectory, const char* to, int flags),
        (fromDirectory, from, toDirectory, to, flags), pathUnder(toDirectory, to))
FORWARD(int, unlink, (const char* path), (path), pathUnder(AT_FDCWD, path))
FORWARD(int, unlinkat, (int directory, const char* path, int flags), (directory, path, flags),
        pathUnder(directory, path))

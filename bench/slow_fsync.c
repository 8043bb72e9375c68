// A slow disk for one folder, for the typing benchmark (bench/typing_during_save.mjs) and the
// window tests' close (app/tests/window/shell.test.mjs). Loaded with LD_PRELOAD, it makes
// every fsync and fdatasync of the folder SLOW_FSYNC_DIR, or of a file directly in it, sleep
// SLOW_FSYNC_MS milliseconds (default 1000) before the real call. A save flushes its file and
// then the folder, so it takes about twice that. Everything else (WebKit's own files live in
// subfolders) runs at full speed.
//
// With SLOW_FSYNC_LOG set, each slowed call appends "start {ms} {path}" to that file as it
// begins and "end {ms} {path}" as it ends, in milliseconds since the epoch, so the benchmark
// knows when a save was waiting on the disk.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

// Whether `fd` is the slow folder or a file directly in it; its path in `path`.
static int is_slow(int fd, char* path, size_t size) {
  const char* dir = getenv("SLOW_FSYNC_DIR");
  if (dir == NULL || *dir == '\0') {
    return 0;
  }
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, size - 1);
  if (n < 0) {
    return 0;
  }
  path[n] = '\0';
  const size_t len = strlen(dir);
  if (strncmp(path, dir, len) != 0) {
    return 0;
  }
  return path[len] == '\0' || (path[len] == '/' && strchr(path + len + 1, '/') == NULL);
}

static void note(const char* what, const char* path) {
  const char* log = getenv("SLOW_FSYNC_LOG");
  if (log == NULL || *log == '\0') {
    return;
  }
  FILE* out = fopen(log, "a");
  if (out != NULL) {
    fprintf(out, "%s %.1f %s\n", what, now_ms(), path);
    fclose(out);
  }
}

static void wait_for_disk(int fd) {
  char path[PATH_MAX];
  if (!is_slow(fd, path, sizeof path)) {
    return;
  }
  const char* ms_text = getenv("SLOW_FSYNC_MS");
  const long ms = ms_text != NULL ? strtol(ms_text, NULL, 10) : 1000;
  note("start", path);
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0) {
  }
  note("end", path);
}

typedef int (*sync_call)(int);

// The real call `name`, found once, after the slow folder's wait.
static int slowed(int fd, const char* name, sync_call* real) {
  if (*real == NULL) {
    *real = (sync_call)dlsym(RTLD_NEXT, name);
  }
  wait_for_disk(fd);
  return (*real)(fd);
}

int fsync(int fd) {
  static sync_call real = NULL;
  return slowed(fd, "fsync", &real);
}

int fdatasync(int fd) {
  static sync_call real = NULL;
  return slowed(fd, "fdatasync", &real);
}

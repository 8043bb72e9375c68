/* Waits for a colour on an Xvfb screen and prints the moment it appeared, for bench/startup.
 *
 * Polling the screen from the benchmark took a good part of one core on a 2-core machine,
 * and that slowed the very program it timed. This watcher sleeps until the X server reports
 * a change on the screen (DAMAGE), looks for the colour in Xvfb's screen file then, and
 * prints CLOCK_MONOTONIC in milliseconds when it finds it.
 *
 *     screen_watch SCREEN_FILE RRGGBB TIMEOUT_S
 *
 * Prints "ready" once it listens; then the time, or nothing and status 1 at the timeout. */

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* Whether a pixel of the colour is on the screen (32 bits a pixel: blue, green, red, unused). */
static int shows(const unsigned char* pixels, size_t size, const unsigned char colour[3]) {
  for (size_t at = 0; at + 4 <= size; at += 4) {
    if (pixels[at] == colour[0] && pixels[at + 1] == colour[1] && pixels[at + 2] == colour[2]) {
      return 1;
    }
  }
  return 0;
}

static uint32_t be32(const unsigned char* p) {
  return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: screen_watch SCREEN_FILE RRGGBB TIMEOUT_S\n");
    return 2;
  }
  const unsigned long rgb = strtoul(argv[2], NULL, 16);
  /* As the screen stores it: blue, green, red. */
  const unsigned char colour[3] = {rgb & 0xff, (rgb >> 8) & 0xff, (rgb >> 16) & 0xff};
  const double deadline = now_ms() + atof(argv[3]) * 1e3;

  const int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    perror(argv[1]);
    return 2;
  }
  const unsigned char* screen = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_SHARED, fd, 0);
  if (screen == MAP_FAILED) {
    perror("mmap");
    return 2;
  }
  /* An XWD file: the header's size, then the colour map, then the pixels. */
  if (be32(screen + 44) != 32) {
    fprintf(stderr, "screen_watch: %u bits a pixel, not 32\n", be32(screen + 44));
    return 2;
  }
  const size_t offset = be32(screen) + (size_t)be32(screen + 76) * 12;
  const unsigned char* pixels = screen + offset;
  const size_t size = (size_t)st.st_size - offset;

  Display* display = XOpenDisplay(NULL);
  int event_base = 0;
  int error_base = 0;
  if (display == NULL || !XDamageQueryExtension(display, &event_base, &error_base)) {
    fprintf(stderr, "screen_watch: no display with DAMAGE\n");
    return 2;
  }
  XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);

  const int x_fd = ConnectionNumber(display);
  for (;;) {
    if (shows(pixels, size, colour)) {
      printf("%.3f\n", now_ms());
      return 0;
    }
    /* Wait for the next change, then take every report so far in one go. */
    while (XPending(display) == 0) {
      const double left = deadline - now_ms();
      if (left <= 0) {
        return 1;
      }
      struct pollfd p = {x_fd, POLLIN, 0};
      if (poll(&p, 1, (int)left + 1) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) {
        return 1; /* the X server went away */
      }
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == event_base + XDamageNotify) {
        XDamageSubtract(display, ((XDamageNotifyEvent*)&event)->damage, None, None);
      }
    }
  }
}

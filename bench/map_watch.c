/* Times a program from its exec to the moment its window titled TITLE is
 * mapped on the display (DISPLAY): the first moment a user can see it.
 *
 *     map_watch TITLE PROGRAM [ARG...]
 *
 * Prints the milliseconds, then ends the program with SIGTERM and waits for
 * it (a launcher stops its organism first), SIGKILL after 60 seconds. Exits 1
 * when the program ends, or 60 seconds pass, before such a window is mapped.
 *
 * Every window mapped on the root window meanwhile is looked into: a window
 * manager's frame holds the program's window. A window manager must run
 * (bench/first_paint_bench.py starts one).
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* The window's title as GTK sets it: _NET_WM_NAME (UTF-8), else WM_NAME. */
static int has_title(Display* display, Window window, const char* title) {
  Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* value = NULL;
  int same = 0;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &value) == Success && value) {
    same = strcmp((const char*)value, title) == 0;
    XFree(value);
    if (same) return 1;
  }
  char* name = NULL;
  if (XFetchName(display, window, &name) && name) {
    same = strcmp(name, title) == 0;
    XFree(name);
  }
  return same;
}

/* Whether the window or one of its descendants, `depth` levels down at
 * most, is titled `title`: a window manager maps its frame, which holds the
 * program's window, once that window is ready to be seen. */
static int holds_title(Display* display, Window window, const char* title, int depth) {
  if (has_title(display, window, title)) return 1;
  if (depth == 0) return 0;
  Window root, parent, *children = NULL;
  unsigned int count = 0;
  int found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i)
      found = holds_title(display, children[i], title, depth - 1);
    if (children) XFree(children);
  }
  return found;
}

/* Ends the program: SIGTERM, then SIGKILL if it is still there after 20
 * seconds. True when it ended by the first. */
static int end(pid_t pid) {
  kill(pid, SIGTERM);
  const double asked = now_ms();
  while (now_ms() - asked < 60000) {
    if (waitpid(pid, NULL, WNOHANG) == pid) return 1;
    usleep(5000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, NULL, 0);
  fprintf(stderr, "map_watch: killed after 60 seconds\n");
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: map_watch TITLE PROGRAM [ARG...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "map_watch: no display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const double start = now_ms();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    /* Only the figure goes to standard output. */
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(argv[2], argv + 2);
    _exit(127);
  }

  const int fd = ConnectionNumber(display);
  while (now_ms() - start < 60000) {
    if (waitpid(pid, NULL, WNOHANG) == pid) {
      fprintf(stderr, "map_watch: %s ended before its window was mapped\n", argv[2]);
      return 1;
    }
    if (!XPending(display)) {
      struct pollfd p = {fd, POLLIN, 0};
      poll(&p, 1, 50);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.event == root &&
        holds_title(display, event.xmap.window, argv[1], 3)) {
      printf("%.3f\n", now_ms() - start);
      fflush(stdout);
      return end(pid) ? 0 : 1;
    }
  }
  fprintf(stderr, "map_watch: no window \"%s\" within 60 seconds\n", argv[1]);
  end(pid);
  return 1;
}

/* Runs a test in a network namespace of its own, with a loopback of its
 * own: its organisms, its hostile peers and its scans of the port band
 * 9100-9199 then meet nobody else's, so tests that use the band can run side
 * by side. `own_loopback --check` answers whether this machine allows it
 * (it needs the right to make a namespace: root); the build then runs those
 * tests through it, and one after another otherwise.
 *
 *   own_loopback --check
 *   own_loopback PROGRAM [ARGUMENT...]
 */
#define _GNU_SOURCE
#include <errno.h>
#include <net/if.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

static int own_loopback(void) {
  if (unshare(CLONE_NEWNET) != 0) {
    fprintf(stderr, "own_loopback: unshare: %s\n", strerror(errno));
    return -1;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    fprintf(stderr, "own_loopback: socket: %s\n", strerror(errno));
    return -1;
  }
  struct ifreq request;
  memset(&request, 0, sizeof request);
  strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  int rc = ioctl(fd, SIOCGIFFLAGS, &request);
  if (rc == 0) {
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    rc = ioctl(fd, SIOCSIFFLAGS, &request);
  }
  if (rc != 0) fprintf(stderr, "own_loopback: lo: %s\n", strerror(errno));
  close(fd);
  return rc;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: own_loopback --check | PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  if (strcmp(argv[1], "--check") == 0) return own_loopback() == 0 ? 0 : 1;
  if (own_loopback() != 0) return 1;
  execvp(argv[1], argv + 1);
  fprintf(stderr, "own_loopback: %s: %s\n", argv[1], strerror(errno));
  return 127;
}

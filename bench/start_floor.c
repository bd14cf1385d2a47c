/* The floor of a headless start: what no launcher can skip, written in C
 * with nothing but the C library, so that no runtime of ours is in it.
 *
 *   1. the one record a start owes to the disk: a 209-byte file written
 *      under a temporary name, forced to disk, renamed into place, and the
 *      rename forced to disk through its folder;
 *   2. one plain blocking connect to each of the 98 ports of the band
 *      (9100-9199 without 9101 and 9120), refused at once on the loopback:
 *      socket, connect, close;
 *   3. the engine's spawn and the wait for its end: the same program with
 *      the same arguments as the launcher's engine, since what the program
 *      does depends on them (/bin/true with an argument sets up the
 *      locale, more than a millisecond of work).
 *
 *     start_floor FOLDER [PROGRAM [ARGUMENT...]]   PROGRAM defaults to /bin/true
 *
 * bench/start_bench.py runs it in turns with the launcher, its folder on the
 * same file system as the launcher's profile.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static int fail(const char* what) {
  perror(what);
  return 1;
}

static int write_record(const char* folder) {
  char tmp[4096], path[4096], data[209];
  if (snprintf(tmp, sizeof tmp, "%s/identity.json.tmp", folder) >= (int)sizeof tmp) return 1;
  snprintf(path, sizeof path, "%s/identity.json", folder);
  memset(data, ' ', sizeof data);
  data[sizeof data - 1] = '\n';
  const int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(tmp);
  if (write(fd, data, sizeof data) != (ssize_t)sizeof data || fsync(fd) != 0) return fail(tmp);
  if (close(fd) != 0 || rename(tmp, path) != 0) return fail(path);
  const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) return fail(folder);
  close(dir);
  return 0;
}

static int connects(void) {
  int open_ports = 0;
  for (int port = 9100; port < 9200; ++port) {
    if (port == 9101 || port == 9120) continue;
    struct sockaddr_in peer;
    memset(&peer, 0, sizeof peer);
    peer.sin_family = AF_INET;
    peer.sin_port = htons((unsigned short)port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return fail("socket");
    if (connect(fd, (const struct sockaddr*)&peer, sizeof peer) == 0) ++open_ports;
    close(fd);
  }
  if (open_ports) fprintf(stderr, "start_floor: %d ports of the band accept\n", open_ports);
  return 0;
}

static int spawn_and_wait(char** argv) {
  pid_t pid;
  const int err = posix_spawn(&pid, argv[0], NULL, NULL, argv, environ);
  if (err != 0) {
    fprintf(stderr, "start_floor: %s: %s\n", argv[0], strerror(err));
    return 1;
  }
  int status;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: start_floor FOLDER [PROGRAM [ARGUMENT...]]\n");
    return 2;
  }
  if (write_record(argv[1]) != 0 || connects() != 0) return 1;
  char* plain[] = {"/bin/true", NULL};
  return spawn_and_wait(argc > 2 ? argv + 2 : plain);
}

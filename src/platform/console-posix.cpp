#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/interrupt.h"
#include "platform/posix_internal.h"

namespace zorel::platform {
namespace {

bool g_stdin_missing = false;

void write_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // no such stream, or it is gone: nothing to do
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

namespace posix {

void fill_missing_std_streams() {
  // A standard stream that was closed at our start is put on /dev/null:
  // otherwise the next file opened (the log) would take its number, and
  // what the launcher prints would land in it. Behaviour stays that of a
  // missing stream: nothing is shown, and a missing input is remembered.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      if (fd == 0) g_stdin_missing = true;
      const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
  }
}

}  // namespace posix

bool stdin_available() { return !g_stdin_missing; }

bool stdout_available() { return ::fcntl(STDOUT_FILENO, F_GETFD) != -1; }

bool stdout_is_console() { return ::isatty(STDOUT_FILENO) == 1; }

void write_stdout(std::string_view text) { write_fd(STDOUT_FILENO, text); }
void write_stderr(std::string_view text) { write_fd(STDERR_FILENO, text); }

std::optional<std::string> read_stdin_line() {
  std::string line;
  bool any = false;
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line.push_back(c);
  }
  if (!any) return std::nullopt;
  return line;
}

}  // namespace zorel::platform

namespace zorel::platform {

StdinWait wait_stdin_line() {
  // The interrupt handler's pipe is watched beside the input, so that a
  // signal arriving just before the wait still ends it.
  const int ifd = posix::interrupt_fd();
  bool any = false;
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ifd, POLLIN, 0}};
    const int r = ::poll(fds, ifd >= 0 ? 2 : 1, -1);
    if (r < 0 && errno != EINTR) return any ? StdinWait::line : StdinWait::end;
    if (ifd >= 0 && interrupt_pending()) return StdinWait::interrupted;
    if (r <= 0) continue;
    if (fds[0].revents & POLLNVAL) return StdinWait::end;
    // One byte at a time, each only once poll has said it is there: no read
    // ever blocks, and an interrupt is heard between any two bytes.
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return any ? StdinWait::line : StdinWait::end;
    if (c == '\n') return StdinWait::line;
    any = true;
  }
}

}  // namespace zorel::platform

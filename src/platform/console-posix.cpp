#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace zorel::platform {
namespace {

void write_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // no such stream, or it is gone: nothing to do
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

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

#include "platform/socket.h"

#include <cerrno>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorel::platform {

std::optional<std::uintptr_t> connect_within(const void* address, std::size_t length,
                                             const Deadline& deadline) noexcept {
  if (length < sizeof(sa_family_t) || length > sizeof(sockaddr_storage)) return std::nullopt;
  const auto* peer = static_cast<const sockaddr*>(address);
  // Non-blocking from the start: the loopback answers a port where nothing
  // listens with a refusal the first poll() already reports.
  const int fd = ::socket(peer->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return std::nullopt;
  const auto fail = [fd] {
    ::close(fd);
    return std::nullopt;
  };
  if (::connect(fd, peer, static_cast<socklen_t>(length)) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) return fail();
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
      const int ready = ::poll(&p, 1, deadline.wait_ms());
      if (ready > 0) break;
      if (ready == 0 || errno != EINTR) return fail();
    }
    // A refusal (nearly every port of a discovery) shows in the poll
    // itself, as an error on a socket that is closed: no need to ask for
    // the error.
    if (p.revents & (POLLERR | POLLHUP)) return fail();
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return fail();
  }
  return static_cast<std::uintptr_t>(fd);
}

void close_socket(std::uintptr_t socket) noexcept { ::close(static_cast<int>(socket)); }

}  // namespace zorel::platform

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include "platform/socket.h"

namespace zorel::platform {
namespace {

bool winsock_started() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Without this Windows sends its connection request twice more after a
// refusal. Failures are ignored: older systems keep their retries.
void fail_refused_connect_at_once(SOCKET socket) {
  TCP_INITIAL_RTO_PARAMETERS parameters{};
  parameters.Rtt = TCP_INITIAL_RTO_UNSPECIFIED_RTT;
  parameters.MaxSynRetransmissions = TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS;
  DWORD returned = 0;
  WSAIoctl(socket, SIO_TCP_INITIAL_RTO, &parameters, sizeof parameters, nullptr, 0, &returned, nullptr,
           nullptr);
}

bool set_non_blocking(SOCKET socket, bool on) {
  u_long mode = on ? 1 : 0;
  return ioctlsocket(socket, FIONBIO, &mode) == 0;
}

}  // namespace

std::optional<std::uintptr_t> connect_within(const void* address, std::size_t length,
                                             const Deadline& deadline) noexcept {
  if (!winsock_started()) return std::nullopt;
  if (length < sizeof(ADDRESS_FAMILY) || length > sizeof(SOCKADDR_STORAGE)) return std::nullopt;
  const auto* peer = static_cast<const sockaddr*>(address);
  // Overlapped, as the I/O library's own sockets are: it takes this one over.
  const SOCKET s = WSASocketW(peer->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::nullopt;
  const auto fail = [s] {
    closesocket(s);
    return std::nullopt;
  };
  fail_refused_connect_at_once(s);
  if (!set_non_blocking(s, true)) return fail();
  if (connect(s, peer, static_cast<int>(length)) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return fail();
    // select() rather than WSAPoll(), which on older systems never reports
    // a refused connect and so would wait out the whole limit.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    const int ms = deadline.wait_ms();
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    const int ready = select(0, nullptr, &writable, &failed, ms < 0 ? nullptr : &limit);
    if (ready <= 0 || FD_ISSET(s, &failed) || !FD_ISSET(s, &writable)) return fail();
    int error = 0;
    int size = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 || error != 0) {
      return fail();
    }
  }
  // Back to the mode the I/O library expects of a socket it did not open.
  if (!set_non_blocking(s, false)) return fail();
  return static_cast<std::uintptr_t>(s);
}

void close_socket(std::uintptr_t socket) noexcept { closesocket(static_cast<SOCKET>(socket)); }

}  // namespace zorel::platform

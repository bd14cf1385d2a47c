#include <winsock2.h>
#include <mstcpip.h>

#include "platform/socket.h"

namespace zorel::platform {

void fail_refused_connect_at_once(std::uintptr_t socket) noexcept {
  TCP_INITIAL_RTO_PARAMETERS parameters{};
  parameters.Rtt = TCP_INITIAL_RTO_UNSPECIFIED_RTT;
  parameters.MaxSynRetransmissions = TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS;
  DWORD returned = 0;
  WSAIoctl(static_cast<SOCKET>(socket), SIO_TCP_INITIAL_RTO, &parameters, sizeof parameters, nullptr, 0,
           &returned, nullptr, nullptr);
}

}  // namespace zorel::platform

// Socket settings that differ between systems.
#ifndef ZOREL_PLATFORM_SOCKET_H_
#define ZOREL_PLATFORM_SOCKET_H_

#include <cstdint>

namespace zorel::platform {

/// Makes a connect on the open, not yet connected `socket` fail at the
/// first refusal. Windows otherwise sends its connection request twice more
/// after a refusal, so a port where nothing listens takes about two
/// seconds to give up on; elsewhere a refusal already ends it. Failures are
/// ignored (older systems keep their retries).
void fail_refused_connect_at_once(std::uintptr_t socket) noexcept;

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_SOCKET_H_

// A TCP connect with a time limit, the same on every system.
#ifndef ZOREL_PLATFORM_SOCKET_H_
#define ZOREL_PLATFORM_SOCKET_H_

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/deadline.h"

namespace zorel::platform {

/// A TCP connection to `address` (a sockaddr of `length` bytes, IPv4 or
/// IPv6), attempted until `deadline`: the connected socket, or nothing when
/// the attempt was refused, failed or did not end in time. A refusal ends it
/// at once on every system (Windows would otherwise send its request twice
/// more and give up only after about two seconds). On a port where nothing
/// listens this costs about what a bare connect does, which is what a
/// discovery over the whole band mostly meets. The socket belongs to the
/// caller, who hands it to the I/O library or closes it with close_socket().
/// Never fails.
std::optional<std::uintptr_t> connect_within(const void* address, std::size_t length,
                                             const Deadline& deadline) noexcept;

/// Closes a socket that connect_within() gave.
void close_socket(std::uintptr_t socket) noexcept;

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_SOCKET_H_

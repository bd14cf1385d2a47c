#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "platform/random.h"

namespace zorel::platform {

void random_bytes(std::span<std::byte> out) {
  while (!out.empty()) {
    // Large requests may come back short, and a signal may interrupt a
    // wait for the pool's first seeding: keep asking for the rest.
    const ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
}

}  // namespace zorel::platform

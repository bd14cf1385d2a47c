#include "platform/socket.h"

namespace zorel::platform {

void fail_refused_connect_at_once(std::uintptr_t) noexcept {}

}  // namespace zorel::platform

#include "platform/process_control.h"

namespace zorel::platform {

std::vector<int> port_holders(long long) { return {}; }

}  // namespace zorel::platform

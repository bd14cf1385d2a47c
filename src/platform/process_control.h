// Who holds a local port, as far as the system tells. Processes themselves
// are seen and stopped through handles (platform/process_handle.h).
#ifndef ZOREL_PLATFORM_PROCESS_CONTROL_H_
#define ZOREL_PLATFORM_PROCESS_CONTROL_H_

#include <vector>

namespace zorel::platform {

/// The owners (each once, all > 0) of the local TCP endpoints on `port`: the
/// listening one and the connections accepted on it. Windows: read from
/// netstat's table (5 s at most); nothing when netstat cannot run, takes
/// longer or its output cannot be read. Elsewhere nothing is looked up and
/// the answer is empty: an organism there is stopped by its handle alone.
std::vector<int> port_holders(long long port);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_PROCESS_CONTROL_H_

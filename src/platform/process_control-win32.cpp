#include "platform/process_control.h"

#include "platform/command.h"
#include "platform/system_tools.h"

namespace zorel::platform {

std::vector<int> port_holders(long long port) {
  try {
    const ToolCommand cmd = port_sweep_command(port);
    const auto output = run_command(cmd.program, cmd.args, cmd.timeout);
    if (!output) return {};
    return port_sweep_pids(*output, port);
  } catch (...) {
    return {};
  }
}

}  // namespace zorel::platform

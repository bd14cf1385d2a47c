// The Windows tools that see and stop processes by id: the commands run and
// the reading of what they print. Pure text work, built and tested on every
// system; only Windows runs the commands (process_control-win32.cpp).
#ifndef ZOREL_PLATFORM_SYSTEM_TOOLS_H_
#define ZOREL_PLATFORM_SYSTEM_TOOLS_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace zorel::platform {

struct ToolCommand {
  std::string program;
  std::vector<std::string> args;
  std::chrono::milliseconds timeout;  // the tool is killed when it runs longer
};

/// tasklist /FI "PID eq {pid}" /NH, 3 s.
ToolCommand liveness_command(int pid);
/// taskkill /PID {pid} /T /F: the process with its tree, forced; 10 s.
ToolCommand force_stop_command(int pid);
/// cmd /c "netstat -ano | findstr :{port}": the connection table with the
/// owning ids, cut down to the lines that name the port; 5 s.
ToolCommand port_sweep_command(long long port);

/// Whether tasklist's answer names the process: its id occurs in the text.
/// The columns are not parsed; an answer without the process holds no digits.
bool liveness_output_names(std::string_view output, int pid);

/// The owning ids (each once, all > 0) of the lines of netstat's table whose
/// local address ends in the port: the listening endpoint and the
/// connections accepted on it. Lines of fewer than five fields (the UDP
/// ones) and lines whose last field is not a number are skipped.
std::vector<int> port_sweep_pids(std::string_view output, long long port);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_SYSTEM_TOOLS_H_

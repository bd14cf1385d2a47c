/*
 * Looks up and stops processes by id in two ways: by running command-line tools and reading their
 * output, and by opening the process directly. Where a tool is used, an exception or a missing
 * result becomes a plain false or empty answer. A forced stop tries its tool first and reaches
 * TerminateProcess, through stop_by_signal, only when that gives no result.
 */
#include <windows.h>

#include <chrono>

#include "platform/command.h"
#include "platform/process_control.h"
#include "platform/system_tools.h"
#include "platform/win32_internal.h"

namespace zorel::platform {

bool process_alive(int pid) {
  if (pid <= 0) return false;
  try {
    const ToolCommand cmd = liveness_command(pid);
    const auto output = run_command(cmd.program, cmd.args, cmd.timeout);
    return output && liveness_output_names(*output, pid);
  } catch (...) {
    return false;
  }
}

bool process_exists(int pid) {
  if (pid <= 0) return false;
  win32::Handle process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid))};
  if (!process.h) return false;
  DWORD code = 0;
  // An ended process can still be opened while another handle to it remains, so opening it is not
  // enough: the exit code decides.
  return GetExitCodeProcess(process.h, &code) && code == STILL_ACTIVE;
}

std::optional<std::filesystem::file_time_type> process_start_time(int pid) {
  if (pid <= 0) return std::nullopt;
  win32::Handle process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid))};
  if (!process.h) return std::nullopt;
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process.h, &created, &exited, &kernel, &user)) return std::nullopt;
  // FILETIME counts 100 ns steps since 1601; the system clock since 1970.
  constexpr unsigned long long kEpochGap = 116444736000000000ULL;
  const unsigned long long steps = (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  // The subtraction below is unsigned and would wrap for earlier times. A count of
  // 116444736010000000 leaves 10000000 steps, one second after the start of 1970.
  if (steps <= kEpochGap) return std::nullopt;
  using namespace std::chrono;
  const auto start = system_clock::time_point(
      duration_cast<system_clock::duration>(duration<long long, std::ratio<1, 10000000>>(steps - kEpochGap)));
  return file_clock::from_sys(start);
}

void stop_process_tree(int pid) {
  if (pid <= 0) return;
  try {
    const ToolCommand cmd = force_stop_command(pid);
    // Only the presence of a result counts, not its content; an empty one falls through to the
    // signals.
    if (run_command(cmd.program, cmd.args, cmd.timeout)) return;
  } catch (...) {
    // The signals below are the fall-back.
  }
  stop_by_signal(pid);
}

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

bool send_stop_signal(int pid, StopSignal signal) {
  if (pid <= 0) return false;
  win32::Handle process{OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))};
  if (!process.h) return false;
  // The enum value becomes the exit code: 15 for terminate, 9 for kill.
  return TerminateProcess(process.h, static_cast<UINT>(signal)) != 0;
}

}  // namespace zorel::platform

#include "process/termination.h"

#include <chrono>
#include <string>

#include "platform/command.h"
#include "platform/file.h"
#include "platform/process_control.h"
#include "platform/text.h"
#include "process/system_tools.h"
#include "profile/locations.h"

namespace zorel {
namespace {

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

void _stop_proc(SupervisedProcess& proc, double grace) {
  if (proc.poll()) return;
  proc.terminate();
  if (proc.wait(grace)) return;
  proc.kill();
}

std::string ascii_trimmed(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes)
    if (static_cast<unsigned char>(c) < 0x80) text.push_back(c);
  std::size_t b = 0, e = text.size();
  while (b < e && (ascii_space(text[b]) || (text[b] >= 0x1C && text[b] <= 0x1F))) ++b;
  while (e > b && (ascii_space(text[e - 1]) || (text[e - 1] >= 0x1C && text[e - 1] <= 0x1F))) --e;
  return text.substr(b, e - b);
}

std::optional<int> parse_pid_text(std::string_view bytes) {
  const std::string ascii = ascii_trimmed(bytes);
  std::size_t end = 0;
  while (end < ascii.size() && !ascii_space(ascii[end]) &&
         !(ascii[end] >= 0x1C && ascii[end] <= 0x1F))
    ++end;
  const std::string_view token(ascii.data(), end);
  const std::optional<long long> value =
      text::parse_decimal(token, {.sign = text::Sign::plus, .min = 1, .max = 0x7fffffff});
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<int> _read_pid(const std::filesystem::path& path) {
  const auto bytes = platform::try_read_file(path);
  if (!bytes) return std::nullopt;
  return parse_pid_text(*bytes);
}

bool _pid_alive(int pid) {
  if (pid <= 0) return false;
  if (!platform::kProcessToolsByCommand) return platform::process_exists(pid);
  try {
    const ToolCommand cmd = liveness_command(pid);
    const auto output = platform::run_command(cmd.program, cmd.args, cmd.timeout);
    return output && liveness_output_names(*output, pid);
  } catch (...) {
    return false;
  }
}

bool started_before_written(int pid, const std::filesystem::path& pid_path) {
  const auto started = platform::process_start_time(pid);
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(pid_path, ec);
  if (!started || ec) return false;
  // Both clocks are read with some coarseness (clock ticks, the file
  // system's time stamps); the organism's own start lies milliseconds
  // before the file's writing, a reused id's start anywhere after it.
  return *started <= written + std::chrono::seconds(2);
}

void _stop_pid(int pid) {
  if (pid <= 0) return;
  if (platform::kProcessToolsByCommand) {
    try {
      const ToolCommand cmd = force_stop_command(pid);
      // Once taskkill has run to its end its verdict is not looked at, also
      // when no such process existed.
      if (platform::run_command(cmd.program, cmd.args, cmd.timeout)) return;
    } catch (...) {
      // The signal below is the fall-back.
    }
  }
  // A delivered terminate signal is not followed by a kill: the organism
  // gets the chance to end cleanly.
  if (!platform::send_stop_signal(pid, platform::StopSignal::terminate))
    platform::send_stop_signal(pid, platform::StopSignal::kill);
}

void _stop_organism_best_effort(long long port, std::optional<int> pid) {
  if (pid) _stop_pid(*pid);
  try {
    const auto pid_path = user_id_dir() / PID_FILE_NAME;
    const auto recorded = _read_pid(pid_path);
    // A stale file may name an id the system has since given to another
    // program of the user; that program is never signalled.
    if (recorded && recorded != pid && started_before_written(*recorded, pid_path)) _stop_pid(*recorded);
  } catch (...) {
    // Without a readable pid file the sweep below still runs.
  }
  if (!platform::kProcessToolsByCommand) return;
  try {
    const ToolCommand cmd = port_sweep_command(port);
    const auto output = platform::run_command(cmd.program, cmd.args, cmd.timeout);
    if (!output) return;
    for (int owner : port_sweep_pids(*output, port)) _stop_pid(owner);
  } catch (...) {
    // Processes already stopped stay stopped.
  }
}

}  // namespace zorel

#include "process/existing_proc.h"

#include <chrono>
#include <thread>

#include "panel/status_window.h"
#include "presence/probe.h"
#include "process/termination.h"

namespace zorel {
namespace {

inline constexpr std::chrono::milliseconds kProbeLimit{500};
inline constexpr double kDefaultWait = 5.0;
inline constexpr auto kPollPause = std::chrono::milliseconds(200);

}  // namespace

std::optional<int> ExistingProc::poll() {
  if (_dead) return 0;
  if (!pid_) return http_ready(port_, kProbeLimit) ? std::nullopt : std::optional<int>(0);
  return _pid_alive(*pid_) ? std::nullopt : std::optional<int>(0);
}

void ExistingProc::terminate() {
  _dead = true;
  _stop_organism_best_effort(port_, pid_);
}

void ExistingProc::kill() { terminate(); }

std::optional<int> ExistingProc::wait(std::optional<double> timeout) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                           std::chrono::duration<double>(timeout.value_or(kDefaultWait)));
  while (clock::now() < deadline) {
    if (poll()) return 0;
    std::this_thread::sleep_for(kPollPause);
  }
  kill();
  return 0;
}

std::optional<int> recorded_live_pid(const std::filesystem::path& pid_path) {
  std::optional<int> pid;
  std::error_code ec;
  if (std::filesystem::exists(pid_path, ec)) pid = _read_pid(pid_path);
  // The id of an engine that has ended would make the panel report the end
  // at once, and once the system has given it to another program the stop
  // would end that program; without it the panel watches the port instead.
  if (pid && (!_pid_alive(*pid) || !started_before_written(*pid, pid_path))) pid.reset();
  return pid;
}

int _status_window_reattach(long long port, const std::filesystem::path& log_path,
                            const std::filesystem::path& pid_path) {
  ExistingProc organism(recorded_live_pid(pid_path), port);
  return _status_window_until_exit(organism, port, log_path, /*reattached=*/true);
}

}  // namespace zorel

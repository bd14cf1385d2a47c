#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process_control.h"
#include "platform/text.h"

namespace zorel::platform {

bool process_alive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

bool process_exists(int pid) { return process_alive(pid); }

std::optional<std::filesystem::file_time_type> process_start_time(int pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // The command name in parentheses may hold blanks and parentheses of its
  // own; the fields that matter come after the last ')'. The start is the
  // 22nd field, in clock ticks since the system started.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  unsigned long long ticks = 0;
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    // A process that has ended and waits for its parent to collect it is
    // no longer running.
    if (index == 3 && field == "Z") return std::nullopt;
    // The kernel writes the start as bare digits; anything else reads as no
    // start at all.
    if (index == 22) {
      const auto start = text::parse_decimal(field, {.sign = text::Sign::none, .min = 0});
      ticks = static_cast<unsigned long long>(start.value_or(0));
    }
  }
  const long per_second = ::sysconf(_SC_CLK_TCK);
  if (ticks == 0 || per_second <= 0) return std::nullopt;

  timespec since_boot{}, wall{};
  if (::clock_gettime(CLOCK_BOOTTIME, &since_boot) != 0 || ::clock_gettime(CLOCK_REALTIME, &wall) != 0)
    return std::nullopt;
  using namespace std::chrono;
  const auto to_ns = [](const timespec& t) { return seconds(t.tv_sec) + nanoseconds(t.tv_nsec); };
  const auto boot = system_clock::time_point(duration_cast<system_clock::duration>(to_ns(wall) - to_ns(since_boot)));
  const auto start = boot + duration_cast<system_clock::duration>(
                                duration<double>(static_cast<double>(ticks) / static_cast<double>(per_second)));
  return std::chrono::file_clock::from_sys(start);
}

void stop_process_tree(int pid) {
  if (pid <= 0) return;
  stop_by_signal(pid);
}

std::vector<int> port_holders(long long) { return {}; }

bool send_stop_signal(int pid, StopSignal signal) {
  if (pid <= 0) return false;
  return ::kill(pid, signal == StopSignal::kill ? SIGKILL : SIGTERM) == 0;
}

}  // namespace zorel::platform

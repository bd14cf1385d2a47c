#include "platform/process_handle.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/deadline.h"
#include "platform/text.h"

namespace zorel::platform {
namespace {

// The start of `pid` in clock ticks since boot, or nothing when the
// process does not run (a zombie included).
std::optional<StartStamp> read_start_ticks(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // The command name in parentheses may hold blanks and parentheses of its
  // own; the fields that matter come after the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 3 && (field == "Z" || field == "X")) return std::nullopt;
    if (index == 22) {
      const auto start = text::parse_decimal(field, {.sign = text::Sign::none, .min = 0});
      if (!start) return std::nullopt;
      return static_cast<StartStamp>(*start);
    }
  }
  return std::nullopt;
}

int pidfd_open(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool readable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  const int n = ::poll(&entry, 1, timeout_ms);
  return n > 0;
}

}  // namespace

std::unique_ptr<ProcessHandle> ProcessHandle::open(int pid) {
  if (pid <= 0) return nullptr;
  const int fd = pidfd_open(pid);
  if (fd < 0) return nullptr;
  // Read while the pidfd is held and checked again after: a process that
  // ended in between may have left its id to a newer one, whose start this
  // would be.
  const std::optional<StartStamp> start = read_start_ticks(pid);
  if (!start || readable(fd, 0)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<ProcessHandle>(new ProcessHandle(pid, fd, *start));
}

ProcessHandle::~ProcessHandle() { ::close(static_cast<int>(native_)); }

std::chrono::milliseconds ProcessHandle::age() const {
  timespec since_boot{};
  const long per_second = ::sysconf(_SC_CLK_TCK);
  if (::clock_gettime(CLOCK_BOOTTIME, &since_boot) != 0 || per_second <= 0)
    return std::chrono::milliseconds::zero();
  const long long now_ms = static_cast<long long>(since_boot.tv_sec) * 1000 + since_boot.tv_nsec / 1000000;
  const long long start_ms = static_cast<long long>(start_ * 1000 / static_cast<StartStamp>(per_second));
  return std::chrono::milliseconds(now_ms > start_ms ? now_ms - start_ms : 0);
}

// The pidfd becomes readable when the process ends, before its parent
// collects it: a zombie has ended.
bool ProcessHandle::ended() const { return readable(static_cast<int>(native_), 0); }

bool ProcessHandle::wait(std::chrono::milliseconds limit) const {
  const Deadline deadline(limit);
  for (;;) {
    pollfd entry{static_cast<int>(native_), POLLIN, 0};
    const int n = ::poll(&entry, 1, deadline.wait_ms());
    if (n > 0) return true;
    if (n == 0 || (errno != EINTR)) return ended();
    if (deadline.passed()) return ended();
  }
}

bool ProcessHandle::signal(StopSignal signal) const {
  const int number = signal == StopSignal::kill ? SIGKILL : SIGTERM;
  return ::syscall(SYS_pidfd_send_signal, static_cast<int>(native_), number, nullptr, 0) == 0;
}

void stop_process_tree(const ProcessHandle& process) {
  if (!process.signal(StopSignal::terminate)) process.signal(StopSignal::kill);
}

}  // namespace zorel::platform

#include "platform/process_handle.h"

#include <windows.h>

#include "platform/command.h"
#include "platform/system_tools.h"

namespace zorel::platform {
namespace {

HANDLE native(long long value) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(value)); }

unsigned long long steps(const FILETIME& t) {
  return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// What a handle needs: a wait, its times, and the end. Another account's
// process may refuse the end; it can still be watched.
HANDLE open_process(int pid) {
  constexpr DWORD kWatch = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
  HANDLE h = OpenProcess(kWatch | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (!h) h = OpenProcess(kWatch, FALSE, static_cast<DWORD>(pid));
  return h;
}

// A forced stop by taskkill returns once the system has been told; the
// process itself is gone a moment later.
constexpr DWORD kForcedEndMs = 200;

}  // namespace

std::unique_ptr<ProcessHandle> ProcessHandle::open(int pid) {
  if (pid <= 0) return nullptr;
  HANDLE h = open_process(pid);
  if (!h) return nullptr;
  FILETIME created{}, exited{}, kernel{}, user{};
  // While the handle is open the system gives the id to no other process,
  // so the start read here is this process's own.
  if (WaitForSingleObject(h, 0) != WAIT_TIMEOUT || !GetProcessTimes(h, &created, &exited, &kernel, &user)) {
    CloseHandle(h);
    return nullptr;
  }
  return std::unique_ptr<ProcessHandle>(
      new ProcessHandle(pid, static_cast<long long>(reinterpret_cast<intptr_t>(h)), steps(created)));
}

ProcessHandle::~ProcessHandle() { CloseHandle(native(native_)); }

std::chrono::milliseconds ProcessHandle::age() const {
  // The creation time is kept on the system's time; so is "now".
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const unsigned long long n = steps(now);
  return std::chrono::milliseconds(n > start_ ? static_cast<long long>((n - start_) / 10000) : 0);
}

bool ProcessHandle::ended() const { return WaitForSingleObject(native(native_), 0) != WAIT_TIMEOUT; }

bool ProcessHandle::wait(std::chrono::milliseconds limit) const {
  const auto ms = limit.count() <= 0 ? 0 : limit.count() >= 0x7fffffff ? 0x7ffffffe : limit.count();
  return WaitForSingleObject(native(native_), static_cast<DWORD>(ms)) != WAIT_TIMEOUT;
}

bool ProcessHandle::signal(StopSignal signal) const {
  return TerminateProcess(native(native_), static_cast<UINT>(signal)) != 0;
}

void stop_process_tree(const ProcessHandle& process) {
  try {
    const ToolCommand cmd = force_stop_command(process.pid());
    run_command(cmd.program, cmd.args, cmd.timeout);
  } catch (...) {
    // The handle below is the fall-back.
  }
  if (!process.wait(std::chrono::milliseconds(kForcedEndMs)))
    process.signal(StopSignal::terminate);
}

}  // namespace zorel::platform

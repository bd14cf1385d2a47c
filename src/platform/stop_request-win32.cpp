#include <thread>

#include "platform/deadline.h"
#include "platform/stop_request.h"
#include "platform/win32_internal.h"

namespace zorel::platform {
namespace {

constexpr DWORD kNoticeLimit = 64;
constexpr std::chrono::milliseconds kHoldPause{50};
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Windows forbids reading and writing a range that another handle holds, so
// the holds lie on one byte far past the notice.
OVERLAPPED hold_range() {
  OVERLAPPED at{};
  at.OffsetHigh = 1;
  return at;
}

bool hold(HANDLE file, DWORD flags) {
  OVERLAPPED at = hold_range();
  return LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

std::string read_notice(HANDLE file) {
  char buffer[kNoticeLimit];
  OVERLAPPED at{};
  DWORD n = 0;
  if (!ReadFile(file, buffer, kNoticeLimit, &n, &at)) return {};
  return std::string(buffer, n);
}

}  // namespace

StopListener::StopListener(const std::filesystem::path& path) {
  // Not inheritable: the organism started later must not hold it, or a stop
  // would wait for the very organism it is about to end.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  // A stop that holds the file exclusively has seen every listener end; a
  // start that comes in the middle of it still hears later requests.
  hold(file, 0);
  handle_ = reinterpret_cast<std::intptr_t>(file);
  seen_ = read();
}

StopListener::~StopListener() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::string StopListener::read() const { return read_notice(reinterpret_cast<HANDLE>(handle_)); }

bool StopListener::asked() const { return handle_ != -1 && read() != seen_; }

StopListeners request_stop(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  // Only an existing file can have listeners; a missing one stays missing.
  win32::Handle file{CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) return StopListeners::none;
  if (hold(file.h, LOCKFILE_EXCLUSIVE_LOCK)) return StopListeners::none;
  const std::string notice = next_stop_notice(read_notice(file.h));
  OVERLAPPED at{};
  DWORD written = 0;
  WriteFile(file.h, notice.data(), static_cast<DWORD>(notice.size()), &written, &at);
  const Deadline deadline(timeout);
  while (!deadline.passed()) {
    std::this_thread::sleep_for(kHoldPause);
    if (hold(file.h, LOCKFILE_EXCLUSIVE_LOCK)) return StopListeners::ended;
  }
  return StopListeners::remain;
}

}  // namespace zorel::platform

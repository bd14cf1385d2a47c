#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

#include "platform/deadline.h"
#include "platform/stop_request.h"

namespace zorel::platform {
namespace {

constexpr std::size_t kNoticeLimit = 64;
constexpr std::chrono::milliseconds kHoldPause{50};

std::string read_notice(int fd) {
  char buffer[kNoticeLimit];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

StopListener::StopListener(const std::filesystem::path& path) {
  // Close on exec: the organism started later must not hold it, or a stop
  // would wait for the very organism it is about to end.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // A stop that holds the file exclusively has seen every listener end; a
  // start that comes in the middle of it still hears later requests.
  ::flock(fd, LOCK_SH | LOCK_NB);
  handle_ = fd;
  seen_ = read();
}

StopListener::~StopListener() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

std::string StopListener::read() const { return read_notice(static_cast<int>(handle_)); }

bool StopListener::asked() const { return handle_ != -1 && read() != seen_; }

StopListeners request_stop(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  // Only an existing file can have listeners; a missing one stays missing.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return StopListeners::none;
  StopListeners result = StopListeners::none;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const std::string notice = next_stop_notice(read_notice(fd));
    [[maybe_unused]] const ssize_t n = ::pwrite(fd, notice.data(), notice.size(), 0);
    result = StopListeners::remain;
    const Deadline deadline(timeout);
    while (!deadline.passed()) {
      std::this_thread::sleep_for(kHoldPause);
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        result = StopListeners::ended;
        break;
      }
    }
  }
  ::close(fd);
  return result;
}

}  // namespace zorel::platform

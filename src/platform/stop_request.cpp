#include "platform/stop_request.h"

#include <atomic>
#include <cstdio>
#include <limits>

#include "platform/interrupt.h"

namespace zorel::platform {
namespace {

constexpr std::size_t kNoticeDigits = 20;
constexpr std::chrono::milliseconds kListenPause{200};

}  // namespace

std::string next_stop_notice(std::string_view current) {
  constexpr unsigned long long kMax = std::numeric_limits<unsigned long long>::max();
  unsigned long long count = 0;
  bool counter = current.size() >= kNoticeDigits;
  for (std::size_t i = 0; counter && i < kNoticeDigits; ++i) {
    const char c = current[i];
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (c < '0' || c > '9' || count > (kMax - digit) / 10) counter = false;
    else count = count * 10 + digit;
  }
  // Twenty digits hold every value of the counter; at its very end it
  // starts again, still different from the notice before.
  count = counter && count < kMax ? count + 1 : 0;
  char text[kNoticeDigits + 2];
  std::snprintf(text, sizeof text, "%020llu\n", count);
  return text;
}

void listen_for_stop_request(const std::filesystem::path& path) {
  static std::atomic<bool> listening{false};
  if (listening.exchange(true)) return;
  // The listener lives until the launcher ends: its hold is what a stop
  // request waits for, and the system lets go of it only then.
  static const StopListener* const listener = new StopListener(path);
  add_interrupt_source([] { return listener->asked(); }, kListenPause);
}

}  // namespace zorel::platform

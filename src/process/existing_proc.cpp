/*
 * Watches an organism by pid or, lacking one, by port; a stop latches `_dead`, which poll checks
 * first, so wait ends in 0 either way.
 */
#include "process/existing_proc.h"

#include <chrono>
#include <thread>

#include "platform/deadline.h"
#include "presence/probe.h"
#include "process/termination.h"

namespace zorel {
namespace {

inline constexpr std::chrono::milliseconds kProbeLimit{500};
inline constexpr std::chrono::milliseconds kDefaultWait{5000};
inline constexpr std::chrono::milliseconds kPollPause{200};

}  // namespace

std::optional<int> ExistingProc::poll() {
  if (_dead) return 0;
  if (!pid_) return http_ready(port_, kProbeLimit) ? std::nullopt : std::optional<int>(0);
  return _pid_alive(*pid_) ? std::nullopt : std::optional<int>(0);
}

void ExistingProc::terminate() {
  // Set whatever the stop achieves: from here on poll gives 0 without looking at process or port
  // again.
  _dead = true;
  _stop_organism_best_effort(port_, pid_);
}

void ExistingProc::kill() { terminate(); }

std::optional<int> ExistingProc::wait(std::optional<std::chrono::milliseconds> timeout) {
  const platform::Deadline deadline(timeout.value_or(kDefaultWait));
  // The deadline is checked only between rounds, so without a pid a 500 ms probe plus the 200 ms
  // pause can overrun it by about 0.7 s.
  while (!deadline.passed()) {
    if (poll()) return 0;
    std::this_thread::sleep_for(kPollPause);
  }
  kill();
  return 0;
}

}  // namespace zorel

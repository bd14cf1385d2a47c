/*
 * Presents an already running organism as a supervised process, judged by a held process handle
 * when an id was given and by probing the port otherwise. Every stop, also that of a wait that
 * runs out, goes through terminate. That sets _dead, after which poll answers 0 without looking.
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

std::unique_ptr<platform::ProcessHandle> hold(std::optional<int> pid) {
  return pid ? platform::ProcessHandle::open(*pid) : nullptr;
}

}  // namespace

ExistingProc::ExistingProc(std::optional<int> existing_pid, long long port)
    : pid_(existing_pid), engine_(hold(existing_pid)), port_(port) {}

// pid_ is declared before engine_, so it reads the id before the handle is moved away.
ExistingProc::ExistingProc(std::unique_ptr<platform::ProcessHandle> engine, long long port)
    : pid_(engine ? std::optional<int>(engine->pid()) : std::nullopt), engine_(std::move(engine)), port_(port) {}

std::optional<int> ExistingProc::poll() {
  if (_dead) return 0;
  if (!pid_) return http_ready(port_, kProbeLimit) ? std::nullopt : std::optional<int>(0);
  // A pid whose process could not be held had ended by then.
  return engine_ && !engine_->ended() ? std::nullopt : std::optional<int>(0);
}

void ExistingProc::terminate() {
  _dead = true;
  _stop_organism_best_effort(port_, engine_.get());
}

void ExistingProc::kill() { terminate(); }

std::optional<int> ExistingProc::wait(std::optional<std::chrono::milliseconds> timeout) {
  const platform::Deadline deadline(timeout.value_or(kDefaultWait));
  // After a stop the handle is not waited on: the loop's first poll gives 0 at once, unless the
  // timeout was 0.
  if (pid_ && !_dead) {
    if (!engine_ || engine_->wait(std::chrono::duration_cast<std::chrono::milliseconds>(deadline.left())))
      return 0;
  } else {
    while (!deadline.passed()) {
      // The deadline is checked only between rounds, so a probe and pause begun just before it can
      // overrun it by about 0.7 s.
      if (poll()) return 0;
      std::this_thread::sleep_for(kPollPause);
    }
  }
  kill();
  return 0;
}

}  // namespace zorel

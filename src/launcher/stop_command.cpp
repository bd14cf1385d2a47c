#include "launcher/stop_command.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "launcher/fatal.h"
#include "platform/deadline.h"
#include "platform/interrupt.h"
#include "platform/process_control.h"
#include "launcher/owner.h"
#include "presence/port_policy.h"
#include "presence/probe.h"
#include "process/pid_file.h"
#include "process/termination.h"
#include "profile/locations.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr milliseconds kSilenceConnectTimeout{350};
constexpr milliseconds kSilenceProbeTimeout{300};
constexpr milliseconds kCheckPause{250};
constexpr milliseconds kKillGrace{3000};

// The engine recorded in the pid file, while it runs: a direct look at the
// process, which also sees it where the system's tools do not (Wine).
std::optional<int> running_engine(const fs::path& pid_path) {
  const auto pid = recorded_own_pid(pid_path);
  if (pid && platform::process_exists(*pid)) return pid;
  return std::nullopt;
}

// The organism's port: the one its engine recorded (where it moved when
// its port was taken), else the configured one. The rest of the band is
// not searched: an organism found there may well be another profile's.
std::optional<long long> organism_port() {
  try {
    return apply_env(user_config_dir());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool port_silent(long long port) {
  return !port_open("127.0.0.1", port, kSilenceConnectTimeout) &&
         !http_ready(port, kSilenceProbeTimeout);
}

bool still_runs(std::optional<int> engine, std::optional<long long> port) {
  return (engine && platform::process_exists(*engine)) || (port && !port_silent(*port));
}

// A pid file whose process no longer runs names nobody; the next start
// would only have to judge it again.
void remove_stale_pid_file(const fs::path& pid_path) {
  const auto pid = _read_pid(pid_path);
  if (pid && !running_engine(pid_path)) remove_pid_file_if_ours(pid_path, *pid);
}

enum class Outcome { stopped, not_running, still_running };

Outcome stop_organism() {
  const platform::Deadline deadline(kStopLimit);
  const fs::path id_dir = user_id_dir();
  const fs::path pid_path = id_dir / PID_FILE_NAME;

  const std::optional<int> engine = running_engine(pid_path);
  const std::optional<long long> port = organism_port();

  // The launcher that owns the organism stops it itself, as after Ctrl+C,
  // and answers once the engine has ended and its port is silent.
  const OwnerStop owner = ask_owner_to_stop(
      id_dir, std::min<milliseconds>(kStopListenersLimit,
                                     std::chrono::duration_cast<milliseconds>(deadline.left())));
  if (owner == OwnerStop::stopped) {
    remove_stale_pid_file(pid_path);
    return Outcome::stopped;
  }
  // Without a recorded engine and without a launcher watching it, an
  // organism that answers on the port is another profile's, or one this
  // profile cannot tell from it: it is left alone.
  if (!engine && owner == OwnerStop::no_owner) {
    remove_stale_pid_file(pid_path);
    return Outcome::not_running;
  }

  // An organism whose launcher has ended, or one that a recovered panel only
  // watched, is stopped here: its id, then its port. The terminate signal
  // gives the engine a moment to end cleanly, as a launcher gives its child.
  const platform::Deadline grace(kKillGrace);
  if (still_runs(engine, port)) _stop_organism_best_effort(port.value_or(0), engine);
  for (;;) {
    if (!still_runs(engine, port)) break;
    if (deadline.passed()) return Outcome::still_running;
    // An engine that outlived its grace, or one the system's tools could not
    // reach (Wine's taskkill rejects /T), is ended directly.
    if (grace.passed() && engine && platform::process_exists(*engine))
      platform::send_stop_signal(*engine, platform::StopSignal::kill);
    platform::sleep_for(std::min<milliseconds>(
        kCheckPause, std::chrono::duration_cast<milliseconds>(deadline.left())));
  }
  remove_stale_pid_file(pid_path);
  return Outcome::stopped;
}

}  // namespace

int stop_command() {
  Outcome outcome = Outcome::still_running;
  try {
    outcome = stop_organism();
  } catch (const std::exception&) {
    // Whatever could not be looked at counts as not stopped.
  }
  if (_has_console()) {
    switch (outcome) {
      case Outcome::stopped: print_line(kStopDone); break;
      case Outcome::not_running: print_line(kStopNotRunning); break;
      case Outcome::still_running: print_line(kStopFailed); break;
    }
  }
  return outcome == Outcome::still_running ? 1 : 0;
}

}  // namespace zorel

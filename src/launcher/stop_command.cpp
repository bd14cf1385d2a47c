#include "launcher/stop_command.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "launcher/fatal.h"
#include "launcher/owner.h"
#include "platform/deadline.h"
#include "platform/interrupt.h"
#include "platform/file.h"
#include "platform/process_handle.h"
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
// A start that holds the start lock finishes its search, launch and pid
// file well within this; one that hangs there does not hold up the stop.
constexpr milliseconds kStartLockWait{5000};
// How long an engine that was asked to end gets before it is ended.
constexpr milliseconds kKillGrace{3000};
// The port of an ended engine is closed by the system as the engine ends;
// what still holds it (a child of the engine) is looked at this often, a
// pause no one can feel.
constexpr milliseconds kPortLook{5};

milliseconds left(const platform::Deadline& deadline) {
  return std::chrono::duration_cast<milliseconds>(deadline.left());
}

// The organism's port: the one its engine recorded (where it moved when
// its port was taken), else the configured one, read without writing a
// thing. The rest of the band is not searched: an organism found there may
// well be another profile's.
std::optional<long long> organism_port() {
  try {
    return public_port(user_config_dir());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool port_silent(long long port) { return !port_open("127.0.0.1", port, kSilenceConnectTimeout); }

// Until the port no longer takes connections; false at the deadline.
bool wait_port_silent(long long port, const platform::Deadline& deadline) {
  for (;;) {
    if (port_silent(port)) return true;
    if (deadline.passed()) return false;
    platform::sleep_for(std::min(kPortLook, left(deadline)));
  }
}

// A pid file whose process no longer runs names nobody; the next start
// would only have to judge it again.
void remove_stale_pid_file(const fs::path& pid_path) {
  const auto pid = _read_pid(pid_path);
  if (pid && !recorded_engine(pid_path)) remove_pid_file_if_ours(pid_path, *pid);
}

// The engine asked to end, given its grace, then ended through its handle;
// true once it has ended.
bool stop_engine(const platform::ProcessHandle& engine, long long port, const platform::Deadline& deadline) {
  if (engine.ended()) return true;
  _stop_organism_best_effort(port, &engine);
  if (engine.wait(std::min(kKillGrace, left(deadline)))) return true;
  engine.signal(platform::StopSignal::kill);
  return engine.wait(left(deadline));
}

enum class Outcome { stopped, not_running, still_running };

Outcome stop_organism() {
  const platform::Deadline deadline(kStopLimit);
  const fs::path id_dir = user_id_dir();
  const fs::path pid_path = id_dir / PID_FILE_NAME;

  // Held while the organism is judged and stopped: a start between its
  // search and its pid file finishes first, so its organism is seen here,
  // and a start that waits for a starting organism looks again only once
  // the stop has answered, and then finds that organism ended.
  platform::FileLock start_lock(id_dir / START_LOCK_FILE_NAME, std::min(kStartLockWait, left(deadline)));

  const std::unique_ptr<platform::ProcessHandle> engine = recorded_engine(pid_path);
  const std::optional<long long> port = organism_port();

  // The launcher that owns the organism stops it itself, as after Ctrl+C,
  // and answers once the engine has ended and its port is silent.
  std::unique_ptr<platform::ProcessHandle> owner_process;
  const OwnerStop owner =
      ask_owner_to_stop(id_dir, std::min<milliseconds>(kStopListenersLimit, left(deadline)), &owner_process);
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
  // watched, is stopped here: its engine, then (on Windows) what holds its
  // port.
  if (engine && !stop_engine(*engine, port.value_or(0), deadline)) return Outcome::still_running;
  if (!engine && port && !port_silent(*port)) _stop_organism_best_effort(*port);
  if (port && !wait_port_silent(*port, deadline)) return Outcome::still_running;
  // An owner that could not stop the organism ends once it sees it ended;
  // an installer that replaces the launcher's files next counts on that.
  if (owner_process) owner_process->wait(left(deadline));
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

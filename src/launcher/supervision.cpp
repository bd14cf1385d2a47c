#include "launcher/supervision.h"

#include <chrono>
#include <cstdint>

#include "launcher/fatal.h"
#include "panel/status_window.h"
#include "platform/child_process.h"
#include "platform/deadline.h"
#include "platform/desktop.h"
#include "platform/env.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "platform/stop_request.h"
#include "presence/browser_opener.h"
#include "presence/port_policy.h"
#include "presence/probe.h"
#include "process/existing_proc.h"
#include "process/pid_file.h"
#include "process/termination.h"
#include "profile/locations.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

inline constexpr std::chrono::milliseconds kProbePause{350};

std::string check_log(const fs::path& log_path) { return ".\nRevisa el log:\n" + path_utf8(log_path); }

}  // namespace

std::string exit_code_text(int code) { return std::to_string(static_cast<std::uint32_t>(code)); }

int attach_to_running(long long port, bool background, const fs::path& log_path,
                      const fs::path& pid_path) {
  // A launcher started from this one later (the panel's restart) inherits
  // the port where the organism really answers.
  platform::set_env("QOR_PUERTO", std::to_string(port));
  if (background) return 0;
  platform::open_url(organism_url(port), /*new_tab=*/true);
  if (_has_console()) {
    print_line("ZOREL ya está en marcha en " + organism_url(port));
    return 0;
  }
  // The recovered panel closes when `--stop` ends the organism.
  platform::listen_for_stop_request(pid_path.parent_path() / STOP_FILE_NAME);
  return _status_window_reattach(port, log_path, pid_path);
}

// The panel over an organism this launcher did not start: the process
// layer gives the adapter, the panel does the rest.
int _status_window_reattach(long long port, const fs::path& log_path, const fs::path& pid_path) {
  ExistingProc organism(recorded_live_pid(pid_path), port);
  return _status_window_until_exit(organism, port, log_path, /*reattached=*/true);
}

SupervisionMode supervision_mode(bool background, bool console) {
  if (console) return SupervisionMode::console_wait;
  return background ? SupervisionMode::headless_wait : SupervisionMode::status_window;
}

int headless_background_wait(SupervisedProcess& child, long long port, const fs::path& log_path,
                             std::chrono::milliseconds limit) {
  const platform::Deadline deadline(limit);
  while (!deadline.passed() && !child.poll()) {
    // An engine whose port was taken (another account's organism on it)
    // serves the next free one and records it.
    const long long followed = _read_sticky_port().value_or(port);
    const bool ready = http_ready(followed);
    if (platform::sleep_unless_interrupted(kProbePause)) throw platform::Interrupted{};
    if (ready) {
      platform::open_url(organism_url(followed), /*new_tab=*/true);
      return 0;
    }
  }
  if (auto code = child.poll(); code && *code != 0) {
    _fatal("ZOREL no pudo iniciar (código " + exit_code_text(*code) + ")" + check_log(log_path));
    return *code;
  }
  _stop_proc(child);
  _fatal("ZOREL no respondió por HTTP dentro de " + std::to_string(kHttpReadyLimit.count()) +
         " segundos" + check_log(log_path));
  return 1;
}

void remove_own_pid_file(SupervisedProcess& child, const fs::path& pid_path) {
  try {
    if (!child.poll()) return;
    const auto pid = child.pid();
    if (!pid) return;
    remove_pid_file_if_ours(pid_path, *pid);
  } catch (...) {
    // Clean-up never turns an ending launcher into a failing one.
  }
}

int supervise(SupervisedProcess& child, long long port, bool background, const fs::path& log_path,
              const fs::path& pid_path, platform::OutputFile& log) {
  struct CleanUp {
    SupervisedProcess& child;
    const fs::path& pid_path;
    platform::OutputFile& log;
    bool interrupted = false;
    ~CleanUp() {
      remove_own_pid_file(child, pid_path);
      log.close();
      // A closing console waits for this before it ends the process.
      if (interrupted) platform::interrupt_handled();
    }
  } clean_up{child, pid_path, log};

  try {
    if (platform::interrupt_pending()) throw platform::Interrupted{};
    int result = 0;
    switch (supervision_mode(background, _has_console())) {
      case SupervisionMode::headless_wait:
        return headless_background_wait(child, port, log_path);
      case SupervisionMode::console_wait:
        result = child.wait().value_or(0);
        break;
      case SupervisionMode::status_window:
        result = _status_window_until_exit(child, port, log_path);
        break;
    }
    if (result != 0)
      _fatal("ZOREL se detuvo con código " + exit_code_text(result) + check_log(log_path));
    return result;
  } catch (const platform::Interrupted&) {
    _stop_proc(child);
    print_line("\n  detenido.");
    clean_up.interrupted = true;
    return 0;
  }
}

}  // namespace zorel

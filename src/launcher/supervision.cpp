#include "launcher/supervision.h"

#include <chrono>
#include <cstdint>

#include "launcher/fatal.h"
#include "launcher/owner.h"
#include "panel/status_window.h"
#include "platform/child_process.h"
#include "platform/deadline.h"
#include "platform/desktop.h"
#include "platform/env.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "platform/system.h"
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
// How long a start in the background gives the presence it leaves to take
// the profile over, and how often it looks.
inline constexpr std::chrono::milliseconds kPresenceTakeOver{3000};
inline constexpr std::chrono::milliseconds kPresenceLook{10};

// Begins with the full stop that ends the caller's sentence, so callers pass their text without
// one.
std::string check_log(const fs::path& log_path) { return ".\nRevisa el log:\n" + path_utf8(log_path); }

}  // namespace

std::string exit_code_text(int code) { return std::to_string(static_cast<std::uint32_t>(code)); }

namespace {

// The window's ways in, handed to the owner while the window lives.
// The owner may give up the channel while the window still lives (a
// restart), so it is looked up at each call.
void wire_owner(PanelServices& services, std::unique_ptr<Owner>& owner) {
  services.announce = [&owner](std::function<void()> show, std::function<void()> stop_now) {
    if (owner) owner->set_panel(std::move(show), std::move(stop_now));
  };
  services.stopped_from_outside = [&owner] {
    if (owner) owner->organism_ended();
  };
  services.giving_up = [&owner] { owner.reset(); };
}

// The panel over an organism this launcher did not start: the process
// layer gives the adapter, the panel does the rest.
int reattach_panel(long long port, const fs::path& log_path, const fs::path& pid_path,
                   std::unique_ptr<Owner>& owner, bool hidden) {
  ExistingProc organism(recorded_live_pid(pid_path), port);
  const int result = _status_window_until_exit(organism, port, log_path, /*reattached=*/true,
                                               [&](PanelServices& services) {
                                                 wire_owner(services, owner);
                                                 services.start_hidden = hidden;
                                               });
  // A stop asked of the owner is this launcher's to carry out: nobody else
  // watches this organism.
  if (owner && owner->stop_asked()) _stop_proc(organism);
  owner.reset();
  return result;
}

OwnerStatus status_of(std::optional<int> engine_pid, long long port, bool panel_coming) {
  OwnerStatus status;
  status.engine_pid = engine_pid;
  status.port = port;
  status.panel_coming = panel_coming;
  try {
    status.install_root = path_utf8(app_root());
  } catch (const std::exception&) {
    // Told as unknown.
  }
  return status;
}

// A start in the background on a desktop leaves a launcher behind that
// keeps the organism within reach: its icon, and its panel on request.
void leave_presence(const fs::path& id_dir) {
  if (!platform::has_desktop()) return;
  try {
    const fs::path root = app_root();
    platform::start_detached(root / platform::kLauncherFileName, {kPresenceFlag}, root);
  } catch (const std::exception&) {
    // The organism runs all the same; a later start shows its panel.
    return;
  }
  // Until the presence answers for the profile, a `--stop` (an installer's,
  // right after this start) would find nobody to ask and leave the
  // presence's own launcher running behind it: this start ends once the
  // presence has taken over, a moment at most.
  const platform::Deadline deadline(kPresenceTakeOver);
  while (!ask_owner_status(id_dir) && !deadline.passed()) platform::sleep_for(kPresenceLook);
}

}  // namespace

int attach_to_running(long long port, AttachMode mode, const fs::path& log_path,
                      const fs::path& pid_path) {
  // A launcher started from this one later (the panel's restart) inherits
  // the port where the organism really answers.
  platform::set_env("QOR_PUERTO", std::to_string(port));
  if (mode == AttachMode::background) return 0;
  const fs::path id_dir = pid_path.parent_path();
  if (mode == AttachMode::user) {
    platform::open_url(organism_url(port), /*new_tab=*/true);
    if (_has_console()) {
      print_line("ZOREL ya está en marcha en " + organism_url(port));
      return 0;
    }
    // The profile's owner shows the panel it has: one panel, one icon.
    if (ask_owner_to_show(id_dir)) return 0;
  }
  // Without an owner this panel becomes it. A presence that finds one
  // already (a start by the user came first) has nothing to add.
  platform::install_interrupt_handler();
  auto owner = Owner::take(id_dir, status_of(recorded_live_pid(pid_path), port, /*panel_coming=*/true));
  if (!owner && mode == AttachMode::presence) return 0;
  return reattach_panel(port, log_path, pid_path, owner, mode == AttachMode::presence);
}

int _status_window_reattach(long long port, const fs::path& log_path, const fs::path& pid_path) {
  std::unique_ptr<Owner> none;
  return reattach_panel(port, log_path, pid_path, none, /*hidden=*/false);
}

SupervisionMode supervision_mode(bool background, bool console) {
  // The console wins over background: such a start waits for the child's end and opens no browser.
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
    // A child left running, as after a successful headless wait, keeps its file, so that a later
    // `--stop` can find it.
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
  // While this launcher supervises, it answers for the profile.
  const SupervisionMode mode = supervision_mode(background, _has_console());
  OwnerStatus status = status_of(child.pid(), port, mode == SupervisionMode::status_window);
  // The engine serves the next free port when its own is taken, and records
  // the one it serves, as the status window and `--stop` know.
  status.recorded_port = [] { return _read_sticky_port(); };
  std::unique_ptr<Owner> owner = Owner::take(pid_path.parent_path(), std::move(status));
  struct CleanUp {
    SupervisedProcess& child;
    const fs::path& pid_path;
    platform::OutputFile& log;
    std::unique_ptr<Owner>& owner;
    bool interrupted = false;
    ~CleanUp() {
      remove_own_pid_file(child, pid_path);
      log.close();
      // A stop asked through the channel hears now that the organism ended.
      owner.reset();
      // A closing console waits for this before it ends the process.
      if (interrupted) platform::interrupt_handled();
    }
  } clean_up{child, pid_path, log, owner};

  try {
    if (platform::interrupt_pending()) throw platform::Interrupted{};
    int result = 0;
    switch (mode) {
      case SupervisionMode::headless_wait: {
        const int code = headless_background_wait(child, port, log_path);
        if (code == 0) {
          // The presence takes the channel over: it must find it free.
          owner.reset();
          leave_presence(pid_path.parent_path());
        }
        return code;
      }
      case SupervisionMode::console_wait:
        result = child.wait().value_or(0);
        break;
      case SupervisionMode::status_window:
        result = _status_window_until_exit(child, port, log_path, /*reattached=*/false,
                                           [&](PanelServices& services) {
                                             wire_owner(services, owner);
                                           });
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

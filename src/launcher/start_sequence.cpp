#include "launcher/start_sequence.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include "autostart/logon_task.h"
#include "gui/toolkit.h"
#include "launcher/engine_launch.h"
#include "launcher/fatal.h"
#include "launcher/help.h"
#include "launcher/print_profile.h"
#include "launcher/single_start.h"
#include "launcher/stop_command.h"
#include "launcher/supervision.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "presence/browser_opener.h"
#include "presence/port_policy.h"
#include "presence/probe.h"
#include "profile/locations.h"
#include "profile/preparation.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

int autostart(bool enable) {
  bool ok = false;
  try {
    ok = configure_autostart(app_root(), enable);
  } catch (const std::exception&) {
    // The install root could not be told: the task cannot be set up.
  }
  print_line(ok ? (enable ? "autostart ON" : "autostart OFF") : "autostart FAIL");
  return ok ? 0 : 1;
}

// A stage that ends the start with this text in the fatal report.
struct StartFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A stage whose failure ends the start through the fatal report, its
// failure's text after `what`.
template <typename F>
decltype(auto) or_report(const char* what, F&& stage) {
  try {
    return stage();
  } catch (const std::exception& e) {
    throw StartFailure(std::string(what) + e.what());
  }
}

// The install root, which is also made the working folder.
fs::path install_root() {
  return or_report("No se pudo usar la carpeta de instalación:\n", [] {
    fs::path root = app_root();
    fs::current_path(root);
    return root;
  });
}

// The installer's own call: the profile prepared and nothing started. Its
// failure is one line on standard error, no report the user must close.
int apply_install_selection(const fs::path& root) {
  try {
    ensure_user_config(root);
    return 0;
  } catch (const std::exception& e) {
    print_error_line(std::string("No se pudo aplicar la selección del instalador: ") + e.what());
    return 1;
  }
}

// Every stage that fails throws StartFailure with its report's text; main
// is the one place where a failed start is reported.
int start(const fs::path& root, AttachMode mode) {
  const bool background = mode == AttachMode::background;
  fs::path sinterna;
  try {
    sinterna = find_sinterna(root);
  } catch (const NotFound& e) {
    throw StartFailure(e.what());
  }

  const fs::path cfg =
      or_report("No se pudo preparar la configuración:\n", [&] { return ensure_user_config(root); });

  Launch launch;
  launch.root = root;
  or_report("No se pudo cargar la configuración:\n", [&] { launch.port = apply_env(cfg); });
  const auto py = find_python(root);
  const EntryScript entry = find_entry_script(sinterna);
  if (!entry.found) throw StartFailure("Falta el punto de entrada:\n" + path_utf8(entry.path));
  if (!py) throw StartFailure("No se encuentra Python embebido:\n" + path_utf8(python_report_path(root)));
  launch.py = *py;
  launch.entry = entry.path;
  or_report("No se pudo preparar la carpeta de estado:\n", [&] {
    launch.state_dir = organism_state_dir();
    launch.env = build_engine_env(root, sinterna, launch.state_dir);
  });
  or_report("No se pudo crear la carpeta de identidad:\n", [&] {
    const fs::path id_dir = user_id_dir();
    fs::create_directories(id_dir);
    launch.log_path = id_dir / LOG_FILE_NAME;
    launch.pid_path = id_dir / PID_FILE_NAME;
  });

  // Two starts close together (a double click, the logon task and a click)
  // would otherwise each launch an organism on the same profile.
  std::optional<platform::FileLock> start_lock;
  const RunningOrganism found = find_running_organism(launch.port, launch.pid_path.parent_path(), start_lock);
  if (found.ended_while_waiting) return 0;
  if (found.port) return attach_to_running(*found.port, mode, launch.log_path, launch.pid_path);
  // The presence keeps an organism within reach; it never starts one.
  if (mode == AttachMode::presence) return 0;

  // From here on an interrupt stops the organism instead of the launcher
  // alone, and so does `--stop` from anywhere else (through the owner).
  platform::install_interrupt_handler();
  if (!background)
    std::thread(open_browser_when_ready, launch.port, std::chrono::milliseconds(kBrowserWaitLimit))
        .detach();

  std::unique_ptr<platform::OutputFile> log;
  std::unique_ptr<EngineChild> child;
  launch.no_window = !_has_console();
  try {
    keep_earlier_logs(launch.log_path);
    log = std::make_unique<platform::OutputFile>(launch.log_path);
    child = launch_engine(launch, *log);
    start_lock.reset();
  } catch (const std::exception& e) {
    // The lock and the log are let go before the user is told, not after
    // the report is closed.
    start_lock.reset();
    if (log) log->close();
    throw StartFailure(std::string("No se pudo arrancar el organismo:\n") + e.what());
  }
  return supervise(*child, launch.port, background, launch.log_path, launch.pid_path, *log);
}

}  // namespace

int main(const std::vector<std::string>& args) {
  const bool background = has_flag(args, "--background");
  if (has_flag(args, "--enable-autostart")) return autostart(true);
  if (has_flag(args, "--disable-autostart")) return autostart(false);
  // They only tell about the launcher: nothing is started or touched.
  if (has_flag(args, "--help")) return show_help();
  if (has_flag(args, "--version")) return show_version();
  // Before the install root: stopping needs nothing of the installation,
  // and an uninstaller may already have removed part of it.
  if (has_flag(args, "--stop")) return stop_command();
  if (has_flag(args, "--print-profile")) return print_profile_command();

  try {
    const fs::path root = install_root();
    if (has_flag(args, "--apply-install-selection")) return apply_install_selection(root);
    AttachMode mode = background ? AttachMode::background : AttachMode::user;
    // The presence is started by this launcher itself, never with the
    // other flags.
    if (has_flag(args, kPresenceFlag)) mode = AttachMode::presence;
    return start(root, mode);
  } catch (const StartFailure& e) {
    _fatal(e.what());
  } catch (const std::exception& e) {
    // Supervision's own clean-up has run by now; what escapes it is
    // unexpected and still deserves a clear report.
    _fatal(std::string("Error inesperado de ZOREL:\n") + e.what());
  }
  return 1;
}

}  // namespace zorel

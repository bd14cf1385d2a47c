// The status window shown while the organism runs and there is no console.
#ifndef ZOREL_PANEL_STATUS_WINDOW_H_
#define ZOREL_PANEL_STATUS_WINDOW_H_

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "gui/toolkit.h"
#include "panel/status_window_texts.h"
#include "process/supervised_process.h"

namespace zorel {

/// Everything the panel asks of the world outside its window; the real ones
/// come from default_panel_services(), tests put in their own.
struct PanelServices {
  std::function<bool(long long port, std::chrono::milliseconds timeout)> http_ready;
  std::function<bool(const std::string& host, long long port, std::chrono::milliseconds timeout)> port_open;
  /// False when the request could not be made.
  std::function<bool(const std::string& url, bool new_tab)> open_url;
  std::function<bool(const std::filesystem::path& document)> open_document;
  /// Starts `program` without arguments in `working_dir` and lets it go.
  /// Throws std::system_error with the system's description of a failure.
  std::function<void(const std::filesystem::path& program, const std::filesystem::path& working_dir)>
      start_process;
  std::function<void(std::chrono::milliseconds how_long)> pause;
  std::function<std::chrono::steady_clock::time_point()> now;
  /// The folder of the running launcher, which holds the launcher itself and
  /// docs/.
  std::function<std::filesystem::path()> install_root;
  std::function<void(SupervisedProcess& proc)> stop_proc;
  /// Whether the launcher was asked to end (on POSIX the terminate and
  /// hang-up signals, as at the end of the user's session).
  std::function<bool()> interrupted;
  /// The port the engine recorded where it serves (the sticky-port file),
  /// read afresh; nothing when it recorded none.
  std::function<std::optional<long long>()> recorded_port;
  /// The launcher's file name in the install root: what a restart starts.
  std::string launcher_file;
  /// How the boxes and the recovered panel name this system's things.
  panel_texts::SystemWords words = panel_texts::kWindowsWords;
  /// Whether this account's logon task (or autostart entry) exists; false
  /// when the system cannot tell.
  std::function<bool()> autostart_enabled;
  /// Creates or removes it; false when that failed.
  std::function<bool(bool enable)> set_autostart;

  // The launcher's part as the profile's owner (launcher/owner.h); each may
  // be empty.
  /// Called on the GUI thread once the window is built, with its two ways in
  /// for other threads: `show` raises and focuses it, `stop_now` has it act
  /// at once on a stop asked from outside (the launcher is interrupted).
  /// Called again with empty functions before the window goes.
  std::function<void(std::function<void()> show, std::function<void()> stop_now)> announce;
  /// A stop from outside came while a handler's box was open: the process
  /// has been stopped under it.
  std::function<void()> stopped_from_outside;
  /// A restart is about to start the new launcher, which must not find
  /// this one still answering for the profile.
  std::function<void()> giving_up;
  /// The window starts hidden (a start in the background leaves only its
  /// icon); the end of the organism is not reported while nobody has shown
  /// it.
  bool start_hidden = false;
};

/// The probes, the desktop, process starts and stops of this system.
PanelServices default_panel_services();

/// Shows the panel over `proc` on `toolkit`, runs its event loop until one
/// of its handlers closes it, and gives the launcher's result: 0 after a
/// stop or restart asked for here, or while the process still runs; else
/// the exit code it reported. Failures to build the window throw. When the
/// launcher is asked to end, the window closes and the launcher's own child
/// is left to the caller to stop (platform::Interrupted is thrown); an
/// organism it found running is left alone (0).
int run_status_panel(gui::Toolkit& toolkit, SupervisedProcess& proc, long long port,
                     const std::filesystem::path& log_path, bool reattached,
                     const PanelServices& services);

/// The panel on `toolkit` with the real services; when `toolkit` is null
/// (no window can be shown), waits on the launcher's own child instead, and
/// returns 0 at once over an organism it found running (`reattached`)
/// without touching `proc`.
int status_window_or_wait(gui::Toolkit* toolkit, SupervisedProcess& proc, long long port,
                          const std::filesystem::path& log_path, bool reattached,
                          const std::function<void(PanelServices&)>& adjust = {});

/// Shows the panel over `proc` until it closes and returns the launcher's
/// result for it. Without a window toolkit it waits on the launcher's own
/// child instead, and leaves an organism it found running alone.
/// `adjust` changes the real services first (the owner's hooks).
int _status_window_until_exit(SupervisedProcess& proc, long long port,
                              const std::filesystem::path& log_path, bool reattached = false,
                              const std::function<void(PanelServices&)>& adjust = {});

}  // namespace zorel

#endif  // ZOREL_PANEL_STATUS_WINDOW_H_

// What the launcher does once it knows whether an organism already runs:
// attach to it, or supervise the engine it started until the end.
#ifndef ZOREL_LAUNCHER_SUPERVISION_H_
#define ZOREL_LAUNCHER_SUPERVISION_H_

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "process/supervised_process.h"

namespace zorel {

/// How a start meets an organism that already answers.
enum class AttachMode {
  user,        // a start by the user
  background,  // `--background`: nothing shown
  presence,    // the presence a start in the background leaves on a desktop
};

/// An organism answers on `port`: take it as the public port and show it to
/// the user. Returns the exit code.
int attach_to_running(long long port, AttachMode mode, const std::filesystem::path& log_path,
                      const std::filesystem::path& pid_path);

/// Shows the status window over the organism found on `port`, with the id
/// from the pid file while it names the live organism
/// (recorded_live_pid); 0 in every case that returns.
int _status_window_reattach(long long port, const std::filesystem::path& log_path,
                            const std::filesystem::path& pid_path);

/// The internal flag of the presence's own launcher.
inline constexpr const char* kPresenceFlag = "--presence";

enum class SupervisionMode { headless_wait, console_wait, status_window };
SupervisionMode supervision_mode(bool background, bool console);

/// How long a start in the background waits for the organism's first
/// answer; the report of a wait that gave up names it.
inline constexpr std::chrono::seconds kHttpReadyLimit{60};

/// Waits for the organism's first answer, opens the browser and leaves it
/// running; gives up after `limit`.
int headless_background_wait(SupervisedProcess& child, long long port,
                             const std::filesystem::path& log_path,
                             std::chrono::milliseconds limit = kHttpReadyLimit);

/// Supervises the engine child until the launcher ends, with the user's
/// interrupt handled and the final clean-up of the pid file and the log.
int supervise(SupervisedProcess& child, long long port, bool background,
              const std::filesystem::path& log_path, const std::filesystem::path& pid_path,
              platform::OutputFile& log);

/// An exit code as Windows shows it: the 32-bit value unsigned, so an
/// access violation reads 3221225477, never a negative number.
std::string exit_code_text(int code);

/// Deletes the pid file when the child has ended and the file still holds
/// its id. Never fails.
void remove_own_pid_file(SupervisedProcess& child, const std::filesystem::path& pid_path);

}  // namespace zorel

#endif  // ZOREL_LAUNCHER_SUPERVISION_H_

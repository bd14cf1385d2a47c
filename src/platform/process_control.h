// Seeing and stopping processes the launcher knows only by their id.
#ifndef ZOREL_PLATFORM_PROCESS_CONTROL_H_
#define ZOREL_PLATFORM_PROCESS_CONTROL_H_

#include <filesystem>
#include <optional>

namespace zorel::platform {

/// Windows sees and stops processes by id through its command-line tools
/// (tasklist, taskkill, netstat); other systems through signals.
extern const bool kProcessToolsByCommand;

/// POSIX: the null signal reaches `pid` (false also when the process exists
/// but may not be signalled). Windows: the process exists and runs.
bool process_exists(int pid);

/// When the running process `pid` started, on the clock of file
/// modification times; nothing when no such process runs or the time
/// cannot be read. (Windows gives the start of an ended process as long as
/// someone still holds it open.)
std::optional<std::filesystem::file_time_type> process_start_time(int pid);

enum class StopSignal { terminate = 15, kill = 9 };

/// Sends the signal; false when it could not be sent. On Windows either
/// signal ends that one process at once (not its tree), with the signal's
/// number as its exit code.
bool send_stop_signal(int pid, StopSignal signal);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_PROCESS_CONTROL_H_

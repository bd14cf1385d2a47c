// Seeing and stopping processes the launcher knows only by their id. Each
// system answers these once, in its own sibling: Windows through its
// command-line tools (tasklist, taskkill, netstat; see system_tools.h),
// other systems through signals.
#ifndef ZOREL_PLATFORM_PROCESS_CONTROL_H_
#define ZOREL_PLATFORM_PROCESS_CONTROL_H_

#include <filesystem>
#include <optional>
#include <vector>

namespace zorel::platform {

/// Whether `pid` belongs to a live process; false for ids of 0 or less
/// (without looking) and on any failure. POSIX: the null signal reaches it
/// (false also when the process exists but may not be signalled). Windows:
/// tasklist's answer for the id names it; false when tasklist cannot run,
/// takes more than its 3 s or its output cannot be read.
bool process_alive(int pid);

/// A direct look at the process itself, without running any tool: cheap
/// enough for every start. POSIX: as process_alive. Windows: the process
/// exists and has not ended.
bool process_exists(int pid);

/// When the running process `pid` started, on the clock of file
/// modification times; nothing when no such process runs or the time
/// cannot be read. (Windows gives the start of an ended process as long as
/// someone still holds it open.)
std::optional<std::filesystem::file_time_type> process_start_time(int pid);

/// Force-stops `pid`; nothing for ids of 0 or less. Windows: taskkill, the
/// process with its tree, forced (10 s at most); once taskkill has run to
/// its end its verdict is not looked at, also when no such process existed,
/// and only when it cannot run the signals below are the fall-back.
/// Elsewhere: stop_by_signal. Failures are ignored; whether the process
/// really ended is not tested.
void stop_process_tree(int pid);

/// The owners (each once, all > 0) of the local TCP endpoints on `port`: the
/// listening one and the connections accepted on it. Windows: read from
/// netstat's table (5 s at most); nothing when netstat cannot run, takes
/// longer or its output cannot be read. Elsewhere nothing is looked up and
/// the answer is empty: an organism there is stopped by its id alone.
std::vector<int> port_holders(long long port);

enum class StopSignal { terminate = 15, kill = 9 };

/// Sends the signal; false when it could not be sent. On Windows either
/// signal ends that one process at once (not its tree), with the signal's
/// number as its exit code.
bool send_stop_signal(int pid, StopSignal signal);

/// The terminate signal, and the kill signal only when that could not be
/// sent: a delivered terminate signal is not followed by a kill, so the
/// process gets the chance to end cleanly.
void stop_by_signal(int pid);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_PROCESS_CONTROL_H_

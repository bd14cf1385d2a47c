// The per-user logon task that starts the launcher in background mode.
#ifndef ZOREL_AUTOSTART_LOGON_TASK_H_
#define ZOREL_AUTOSTART_LOGON_TASK_H_

#include <filesystem>
#include <string>
#include <vector>

namespace zorel {

inline constexpr const char* TASK_NAME = "ZOREL Desktop";

/// The executable the task starts: ZOREL.exe in the install root when that
/// file exists, else the running executable (a launcher under another name).
/// Throws std::system_error when the system cannot tell the latter.
std::filesystem::path autostart_executable(const std::filesystem::path& root);

/// The arguments of the scheduler tool that create (`enable`) or remove the
/// task starting `exe --background` at the user's logon.
std::vector<std::string> schtasks_args(const std::filesystem::path& exe, bool enable);

/// Creates (`enable`) or removes the logon task. False only when the
/// scheduler tool could not be run, and always where there is none.
bool configure_autostart(const std::filesystem::path& root, bool enable = true);

}  // namespace zorel

#endif  // ZOREL_AUTOSTART_LOGON_TASK_H_

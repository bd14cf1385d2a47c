// The per-user logon task that starts the launcher in background mode: a
// scheduled task on Windows, an autostart desktop entry elsewhere.
#ifndef ZOREL_AUTOSTART_LOGON_TASK_H_
#define ZOREL_AUTOSTART_LOGON_TASK_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace zorel {

namespace platform {
class TaskScheduler;
}

/// The start of each account's task name, and the whole name of the one
/// task that older versions registered for the whole machine.
inline constexpr const char* TASK_NAME = "ZOREL Desktop";

/// The task of the account with the security identifier `sid`: task names
/// are unique per machine, so each account's carries its own identifier
/// ("ZOREL Desktop S-1-5-21-…").
std::string logon_task_name(const std::string& sid);

/// The executable the task starts: the launcher's own file in the install
/// root (ZOREL.exe on Windows) when that file exists, else the running
/// executable (a launcher under another name). Throws std::system_error
/// when the system cannot tell the latter.
std::filesystem::path autostart_executable(const std::filesystem::path& root);

/// `text` for an XML element's content or an attribute value. Throws
/// std::invalid_argument for text that XML cannot hold (ill-formed UTF-8,
/// control characters other than tab and line ends).
std::string xml_escape(std::string_view text);

/// The scheduler's XML definition of the task: at the logon of `user_id`
/// (a security identifier) only, run as that user with its interactive token
/// at the least privilege and at normal priority, starting
/// `"exe" --background`; no battery condition, no time limit, and a second
/// start ignored while one runs. Throws std::invalid_argument as xml_escape
/// does.
std::string task_definition(const std::filesystem::path& exe, const std::string& user_id);

/// Creates (`enable`) or removes the running account's logon task.
/// True when the task is registered, or, on removal, when none is left;
/// false when the system refuses, when a task exists and cannot be
/// removed, or when the launcher's path holds a `%`.
bool configure_autostart(const std::filesystem::path& root, bool enable = true);

/// Whether this account's logon task (the autostart entry where there is no
/// scheduler) exists, so that the next logon starts the launcher. False
/// when the system cannot tell.
bool autostart_enabled();

/// configure_autostart on the given scheduler. Both ways also remove the
/// machine-wide task of older versions when it is the running user's.
bool configure_logon_task(const std::filesystem::path& root, bool enable,
                          platform::TaskScheduler& scheduler);

}  // namespace zorel

#endif  // ZOREL_AUTOSTART_LOGON_TASK_H_

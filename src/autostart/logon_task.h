// The per-user logon task that starts the launcher in background mode: a
// scheduled task on Windows, an autostart desktop entry elsewhere.
#ifndef ZOREL_AUTOSTART_LOGON_TASK_H_
#define ZOREL_AUTOSTART_LOGON_TASK_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace zorel {

inline constexpr const char* TASK_NAME = "ZOREL Desktop";

/// The executable the task starts: the launcher's own file in the install
/// root (ZOREL.exe on Windows) when that file exists, else the running
/// executable (a launcher under another name). Throws std::system_error
/// when the system cannot tell the latter.
std::filesystem::path autostart_executable(const std::filesystem::path& root);

/// `text` for an XML element's content or an attribute value. Throws
/// std::invalid_argument for text that XML cannot hold (ill-formed UTF-8,
/// control characters other than tab and line ends).
std::string xml_escape(std::string_view text);

/// The scheduler's XML definition of the task: at the logon of `account`
/// only, run as that account with its interactive token at the least
/// privilege, starting `"exe" --background`; no battery condition, no time
/// limit, and a second start ignored while one runs. Throws
/// std::invalid_argument as xml_escape does.
std::string task_definition(const std::filesystem::path& exe, const std::string& account);

/// Creates (`enable`) or removes the logon task. True when the task is
/// registered, or, on removal, when none is left; false when the system
/// refuses, or when a task exists and cannot be removed.
bool configure_autostart(const std::filesystem::path& root, bool enable = true);

/// Whether this account's logon task (the autostart entry where there is no
/// scheduler) exists, so that the next logon starts the launcher. False
/// when the system cannot tell.
bool autostart_enabled();

}  // namespace zorel

#endif  // ZOREL_AUTOSTART_LOGON_TASK_H_

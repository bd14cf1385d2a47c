// Facts about the running system and program.
#ifndef ZOREL_PLATFORM_SYSTEM_H_
#define ZOREL_PLATFORM_SYSTEM_H_

#include <filesystem>
#include <optional>
#include <string>

namespace zorel::platform {

/// Separates the folders of PYTHONPATH and PATH (";" on Windows).
extern const char kPathListSeparator;
/// The launcher's own file name in the install root ("ZOREL.exe" on
/// Windows).
extern const char* const kLauncherFileName;
/// How a user types the launcher's command ("zorel" on Linux, where the
/// package puts it on the PATH; "ZOREL.exe" on Windows).
extern const char* const kCommandName;
/// Whether this is the Windows desktop (Start menu, ZOREL.exe) rather than
/// a freedesktop one (application menu, notification area where a
/// StatusNotifierWatcher runs).
extern const bool kWindowsDesktop;

/// The running executable, absolute, with links resolved. Throws
/// std::system_error when the system cannot tell.
std::filesystem::path executable_path();
/// The user's home folder as the operating system reports it.
std::optional<std::filesystem::path> home_folder();
/// Local date and time as "YYYY-MM-DD HH:MM:SS".
std::string local_timestamp();
/// Whether this system has the per-user logon task scheduler.
bool has_logon_scheduler();
/// Process-wide set-up done first thing in main.
void prepare_process();

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_SYSTEM_H_

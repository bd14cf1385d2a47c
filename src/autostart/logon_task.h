// The per-user logon task that starts the launcher in background mode.
#ifndef ZOREL_AUTOSTART_LOGON_TASK_H_
#define ZOREL_AUTOSTART_LOGON_TASK_H_

#include <filesystem>

namespace zorel {

inline constexpr const char* TASK_NAME = "ZOREL Desktop";

/// Creates (`enable`) or removes the logon task. False only when the
/// scheduler tool could not be run, and always where there is none.
bool configure_autostart(const std::filesystem::path& root, bool enable = true);

}  // namespace zorel

#endif  // ZOREL_AUTOSTART_LOGON_TASK_H_

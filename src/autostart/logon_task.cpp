#include "autostart/logon_task.h"

#include <system_error>

#include "platform/command.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace zorel {

std::filesystem::path autostart_executable(const std::filesystem::path& root) {
  const std::filesystem::path installed = root / "ZOREL.exe";
  std::error_code ec;
  if (std::filesystem::is_regular_file(installed, ec)) return installed;
  return platform::executable_path();
}

std::vector<std::string> schtasks_args(const std::filesystem::path& exe, bool enable) {
  if (!enable) return {"/Delete", "/F", "/TN", TASK_NAME};
  // The action is one argument of its own: the path between double quotes
  // keeps an install root with blanks whole when the scheduler splits it.
  const std::string action = "\"" + path_utf8(exe) + "\" --background";
  // No account is named and the run level is the ordinary one: the task
  // belongs to the user who creates it. /F replaces a task of that name.
  return {"/Create", "/F", "/TN", TASK_NAME, "/TR", action, "/SC", "ONLOGON", "/RL", "LIMITED"};
}

bool configure_autostart(const std::filesystem::path& root, bool enable) {
  // Only Windows has the per-user task scheduler; elsewhere nothing is run.
  if (!platform::has_logon_scheduler()) return false;
  std::filesystem::path exe;
  if (enable) {
    try {
      exe = autostart_executable(root);
    } catch (const std::system_error&) {
      // Without a path of our own there is no action for the task.
      return false;
    }
  }
  // What the tool says (a refused right, a task that was not there) is not
  // ours to judge: only a tool that could not be run is a failure.
  return platform::run_command("schtasks", schtasks_args(exe, enable)).has_value();
}

}  // namespace zorel

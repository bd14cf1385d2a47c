#include "autostart/logon_task.h"

#include <stdexcept>
#include <system_error>

#include "autostart/desktop_entry.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/task_scheduler.h"
#include "platform/text.h"

namespace zorel {

std::filesystem::path autostart_executable(const std::filesystem::path& root) {
  const std::filesystem::path installed = root / platform::kLauncherFileName;
  std::error_code ec;
  if (std::filesystem::is_regular_file(installed, ec)) return installed;
  return platform::executable_path();
}

std::string xml_escape(std::string_view text) {
  if (!text::is_valid_utf8(text)) throw std::invalid_argument("texto que no es UTF-8 válido");
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // A reader turns line ends and tabs in an attribute into blanks and
      // a CR in content into LF: as references they stay what they are.
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          throw std::invalid_argument("carácter de control que XML no admite");
        // U+FFFE and U+FFFF are not characters for XML either.
        if (static_cast<unsigned char>(c) == 0xEF && text.substr(i + 1, 1) == "\xBF" &&
            (text.substr(i + 2, 1) == "\xBE" || text.substr(i + 2, 1) == "\xBF"))
          throw std::invalid_argument("carácter que XML no admite");
        out += c;
    }
  }
  return out;
}

std::string logon_task_name(const std::string& sid) { return std::string(TASK_NAME) + " " + sid; }

std::string task_definition(const std::filesystem::path& exe, const std::string& user_id) {
  const std::string user = xml_escape(user_id);
  // The path between double quotes, as the scheduler's own tools store a
  // command with blanks in it.
  const std::string command = xml_escape("\"" + path_utf8(exe) + "\"");
  // The definition travels as UTF-16, which is what the declaration says.
  // The trigger names the user: a logon trigger for anybody would need an
  // administrator and would start the organism for every user of the
  // machine. Trigger and principal name the user by security identifier,
  // which the scheduler takes as it is, where an account name must be
  // looked up first, and that lookup can fail. The scheduler's defaults
  // would keep the organism from starting on battery, stop it when the
  // power cord is pulled and end it after three days; a start while one
  // runs (a logon after a quick switch of users) would start a second
  // launcher. Its default priority (7) is for background work: below
  // normal, with low I/O and memory priority, which the engine and the
  // browser would inherit from the launcher; 4 is what a double-click gets.
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
         "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
         "  <RegistrationInfo>\n"
         "    <Author>" + user + "</Author>\n"
         "  </RegistrationInfo>\n"
         "  <Triggers>\n"
         "    <LogonTrigger>\n"
         "      <Enabled>true</Enabled>\n"
         "      <UserId>" + user + "</UserId>\n"
         "    </LogonTrigger>\n"
         "  </Triggers>\n"
         "  <Principals>\n"
         "    <Principal id=\"Author\">\n"
         "      <UserId>" + user + "</UserId>\n"
         "      <LogonType>InteractiveToken</LogonType>\n"
         "      <RunLevel>LeastPrivilege</RunLevel>\n"
         "    </Principal>\n"
         "  </Principals>\n"
         "  <Settings>\n"
         "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
         "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
         "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
         "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
         "    <Priority>4</Priority>\n"
         "    <Enabled>true</Enabled>\n"
         "  </Settings>\n"
         "  <Actions Context=\"Author\">\n"
         "    <Exec>\n"
         "      <Command>" + command + "</Command>\n"
         "      <Arguments>--background</Arguments>\n"
         "    </Exec>\n"
         "  </Actions>\n"
         "</Task>\n";
}

namespace {

using platform::TaskAnswer;

// Older versions registered one task for the whole machine under the bare
// name. Only the running user's is ours to remove; another user's, or one
// this user may not read or remove, stays as it is.
void remove_shared_task(platform::TaskScheduler& scheduler) {
  const platform::TaskOwner owner = scheduler.task_owner(TASK_NAME);
  if (owner.answer == TaskAnswer::kDone && owner.running_user) scheduler.delete_task(TASK_NAME);
}

bool enable_logon_task(const std::filesystem::path& root, platform::TaskScheduler& scheduler) {
  const std::filesystem::path exe = autostart_executable(root);
  // The scheduler expands %NAME% in a task's command each time it starts
  // it, from the environment of that logon, and has no escape for it: any
  // two of them may some day enclose a variable's name. A path with a
  // single one is refused too, like the autostart entry elsewhere.
  if (path_utf8(exe).find('%') != std::string::npos) return false;
  const std::string sid = scheduler.user_sid();
  const std::string name = logon_task_name(sid);
  if (scheduler.register_task(name, task_definition(exe, sid)) != 0) {
    // Registered with a warning: with the logon trigger as its only
    // trigger, a task whose trigger failed never runs. What was
    // registered goes again; if that fails too, the result is the same.
    try {
      scheduler.delete_task(name);
    } catch (const std::system_error&) {
    }
    return false;
  }
  // The new task starts the organism at logon from now on. An older task
  // that cannot be told or removed (a damaged file, a busy scheduler) may
  // start a second launcher, which finds the organism running; it is no
  // reason to call the new one a failure.
  try {
    remove_shared_task(scheduler);
  } catch (const std::system_error&) {
  }
  return true;
}

bool disable_logon_task(platform::TaskScheduler& scheduler) {
  const std::string sid = scheduler.user_sid();
  // The shared task goes too whatever became of this account's own, so
  // that nothing of this account is left to start at logon.
  bool removed = false;
  try {
    // A task that was not there is as good as one removed.
    removed = scheduler.delete_task(logon_task_name(sid)) != TaskAnswer::kAccessDenied;
  } catch (const std::system_error&) {
  }
  remove_shared_task(scheduler);
  return removed;
}

}  // namespace

bool configure_logon_task(const std::filesystem::path& root, bool enable,
                          platform::TaskScheduler& scheduler) {
  try {
    return enable ? enable_logon_task(root, scheduler) : disable_logon_task(scheduler);
  } catch (const std::exception&) {
    // Refused (a missing right, a policy), no user or path of our own, or
    // a path the definition cannot hold: no task runs at logon.
    return false;
  }
}

bool configure_autostart(const std::filesystem::path& root, bool enable) {
  // Windows has the per-user task scheduler; other desktops start the
  // entries of the user's autostart folder at logon.
  if (platform::has_logon_scheduler())
    return configure_logon_task(root, enable, platform::system_task_scheduler());
  return configure_desktop_autostart(root, enable);
}

bool autostart_enabled() {
  try {
    if (platform::has_logon_scheduler())
      return platform::scheduled_task_exists(
          logon_task_name(platform::system_task_scheduler().user_sid()));
    return desktop_autostart_enabled();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace zorel

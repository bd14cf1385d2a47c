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

std::string task_definition(const std::filesystem::path& exe, const std::string& account) {
  const std::string user = xml_escape(account);
  // The path between double quotes, as the scheduler's own tools store a
  // command with blanks in it.
  const std::string command = xml_escape("\"" + path_utf8(exe) + "\"");
  // The definition travels as UTF-16, which is what the declaration says.
  // The trigger names the user: a logon trigger for anybody would need an
  // administrator and would start the organism for every user of the
  // machine. The scheduler's defaults would keep the organism from starting
  // on battery, stop it when the power cord is pulled and end it after
  // three days; a start while one runs (a logon after a quick switch of
  // users) would start a second launcher.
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

bool configure_logon_task(const std::filesystem::path& root, bool enable) {
  try {
    if (!enable) {
      // A task that was not there is as good as one removed.
      platform::delete_scheduled_task(TASK_NAME);
      return true;
    }
    platform::register_scheduled_task(
        TASK_NAME, task_definition(autostart_executable(root), platform::scheduler_account()));
    return true;
  } catch (const std::exception&) {
    // Refused (a missing right, a policy), no account or path of our own,
    // or a path the definition cannot hold: no task runs at logon.
    return false;
  }
}

}  // namespace

bool configure_autostart(const std::filesystem::path& root, bool enable) {
  // Windows has the per-user task scheduler; other desktops start the
  // entries of the user's autostart folder at logon.
  if (platform::has_logon_scheduler()) return configure_logon_task(root, enable);
  return configure_desktop_autostart(root, enable);
}

bool autostart_enabled() {
  try {
    if (platform::has_logon_scheduler()) return platform::scheduled_task_exists(TASK_NAME);
    return desktop_autostart_enabled();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace zorel

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>

#include "platform/posix_internal.h"
#include "platform/system.h"

namespace zorel::platform {

const char kPathListSeparator = ':';
const char* const kLauncherFileName = "ZOREL";
const char* const kCommandName = "zorel";
const bool kWindowsDesktop = false;

std::filesystem::path executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::system_error(ec, "no se pudo determinar la ruta del ejecutable");
  // Throws too when the file was deleted while running: the link's text then names no existing
  // file.
  return std::filesystem::canonical(p);
}

std::optional<std::filesystem::path> home_folder() {
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with `found` null, so both are tested.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

std::string local_timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

bool has_logon_scheduler() { return false; }

void prepare_process() {
  // A reader that went away (a closed pipe on standard output) must not end
  // the launcher: writes then simply fail and are ignored.
  ::signal(SIGPIPE, SIG_IGN);
  posix::fill_missing_std_streams();
}

}  // namespace zorel::platform

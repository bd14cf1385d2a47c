#include "autostart/desktop_entry.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "autostart/logon_task.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/text.h"

namespace zorel {

namespace fs = std::filesystem;

fs::path autostart_entry_path() {
  // The session looks here, under HOME; USERPROFILE moves the launcher's
  // own profile but no desktop ever reads an autostart folder there.
  // A relative XDG_CONFIG_HOME is not valid and counts as unset.
  if (auto xdg = platform::get_env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    const fs::path config = utf8_path(*xdg);
    if (config.is_absolute()) return config / "autostart" / AUTOSTART_ENTRY_NAME;
  }
  const auto home = platform::home_folder();
  if (!home) throw std::system_error(ENOENT, std::generic_category(), "no se encuentra la carpeta personal");
  return *home / ".config" / "autostart" / AUTOSTART_ENTRY_NAME;
}

std::string exec_argument(std::string_view arg) {
  if (!text::is_valid_utf8(arg)) throw std::invalid_argument("texto que no es UTF-8 válido");
  // The characters that make a quoted argument.
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool quoted = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quoted) out += '"';
  for (const char c : arg) {
    switch (c) {
      // Inside the quotes these four take a backslash; the file's own
      // string escaping then doubles every backslash once more.
      case '"': out += "\\\\\""; break;
      case '`': out += "\\\\`"; break;
      case '$': out += "\\\\$"; break;
      case '\\': out += "\\\\\\\\"; break;
      // A literal percent sign, not a field code.
      case '%': out += "%%"; break;
      // A value is one line: these exist only as the string escapes.
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
          throw std::invalid_argument("carácter de control que una entrada de escritorio no admite");
        out += c;
    }
  }
  if (quoted) out += '"';
  return out;
}

namespace {

// A string value with the file's escapes, on one line. (A path given here
// is absolute: it never starts with the blank a reader would drop.)
std::string desktop_string(std::string_view value) {
  if (!text::is_valid_utf8(value)) throw std::invalid_argument("texto que no es UTF-8 válido");
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
          throw std::invalid_argument("carácter de control que una entrada de escritorio no admite");
        out += c;
    }
  }
  return out;
}

}  // namespace

bool icon_in_theme() {
  std::string dirs = platform::get_env("XDG_DATA_DIRS").value_or("");
  if (dirs.empty()) dirs = "/usr/local/share/:/usr/share/";
  const std::string icon = std::string(kThemeIconName) + ".svg";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // Relative folders are not valid there and are passed over.
    const fs::path base = utf8_path(std::string_view(dirs).substr(start, end - start));
    std::error_code ec;
    if (base.is_absolute() && fs::is_regular_file(base / "icons/hicolor/scalable/apps" / icon, ec)) return true;
    start = end + 1;
  }
  return false;
}

std::string desktop_entry(const fs::path& exe, bool themed_icon) {
  const std::string program = path_utf8(exe);
  // The program of an Exec key may not hold "=". A "%" would be written
  // "%%", but GLib's desktops look for the program before they read "%%"
  // as "%", find no such file and never start the entry.
  if (program.find_first_of("=%") != std::string::npos)
    throw std::invalid_argument("la ruta del programa contiene \"=\" o \"%\"");
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=ZOREL\n"
         "Exec=" + exec_argument(program) + " --background\n"
         // Installed, the icon is the theme's, which follows the desktop's
         // sizes; a launcher run from its build folder names its picture
         // beside it by its whole path.
         "Icon=" +
         (themed_icon ? std::string(kThemeIconName)
                      : desktop_string(path_utf8(exe.parent_path()) + "/" + kIconFileName)) +
         "\n";
}

bool configure_desktop_autostart(const fs::path& root, bool enable) {
  try {
    const fs::path entry = autostart_entry_path();
    if (!enable) {
      // An entry that was not there is as good as one removed, also when a
      // file stands where one of its folders would be.
      std::error_code ec;
      fs::remove(entry, ec);
      if (!ec) return true;
      std::error_code probe;
      return fs::symlink_status(entry, probe).type() == fs::file_type::not_found;
    }
    const std::string text = desktop_entry(autostart_executable(root), icon_in_theme());
    fs::create_directories(entry.parent_path());
    // A session that starts meanwhile reads the old entry or the new one,
    // never half of one.
    platform::write_file_atomic(entry, text);
    return true;
  } catch (const std::exception&) {
    // No home folder, a folder that cannot be written, an entry that cannot
    // be removed, or a path the entry cannot hold: nothing starts at logon.
    return false;
  }
}

bool desktop_autostart_enabled() {
  std::error_code ec;
  return fs::is_regular_file(autostart_entry_path(), ec);
}

}  // namespace zorel

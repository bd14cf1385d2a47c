// The freedesktop autostart entry: desktops other than Windows start the
// applications of the user's autostart folder at logon.
#ifndef ZOREL_AUTOSTART_DESKTOP_ENTRY_H_
#define ZOREL_AUTOSTART_DESKTOP_ENTRY_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace zorel {

inline constexpr const char* AUTOSTART_ENTRY_NAME = "zorel.desktop";
/// The product's picture in the install root, beside the launcher.
inline constexpr const char* kIconFileName = "zorel.png";

/// `$XDG_CONFIG_HOME/autostart/zorel.desktop`, or `~/.config/autostart/...`
/// when the variable is unset, empty or not an absolute path. Throws
/// std::system_error when neither it nor a home folder can be found.
std::filesystem::path autostart_entry_path();

/// One argument of an Exec line as it stands in the file: quoted when it
/// holds a reserved character, `%` doubled, and the backslashes and control
/// characters of the file's string values escaped. Throws
/// std::invalid_argument for text an entry cannot hold (ill-formed UTF-8,
/// control characters other than tab and line ends).
std::string exec_argument(std::string_view arg);

/// The icon's name in the desktop's icon theme, where the package puts it.
inline constexpr const char* kThemeIconName = "zorel";

/// Whether the icon theme has the product's icon: hicolor's scalable
/// zorel.svg in one of the folders of XDG_DATA_DIRS (by default
/// /usr/local/share and /usr/share).
bool icon_in_theme();

/// The entry that starts `"exe" --background`. Its icon is the theme's
/// "zorel" when `themed_icon`, else the picture zorel.png beside `exe`.
/// Throws std::invalid_argument as exec_argument does, and for a program
/// path holding "=", which the Exec key does not allow, or "%", which
/// GLib's desktops cannot start.
std::string desktop_entry(const std::filesystem::path& exe, bool themed_icon = false);

/// Writes (`enable`) or removes the entry. True when it is written, or, on
/// removal, when none is left.
bool configure_desktop_autostart(const std::filesystem::path& root, bool enable);

/// Whether the autostart entry is there. Throws std::system_error when its
/// place cannot be found.
bool desktop_autostart_enabled();

}  // namespace zorel

#endif  // ZOREL_AUTOSTART_DESKTOP_ENTRY_H_

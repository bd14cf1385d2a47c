// The icon in the notification area on Win32, with its tooltip and its menu.
//
// The shell keeps the icon under a window of ours and the number we give it;
// it tells that window about clicks through a message of ours. That window
// is a hidden top-level one (a message-only window never hears the shell's
// broadcast that the taskbar was made anew, after which the icon must be
// added again).
#ifndef ZOREL_GUI_WIN32_NOTIFY_ICON_H_
#define ZOREL_GUI_WIN32_NOTIFY_ICON_H_

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/toolkit.h"

namespace zorel::gui::win32 {

/// The class of the icon's hidden window.
inline constexpr const wchar_t* kNotifyIconClass = L"ZorelNotifyIcon";

/// One line of the icon's menu, as it is the moment the menu opens.
struct NotifyMenuItem {
  std::string label;
  bool enabled = true;
  /// Shown with a check mark.
  bool checked = false;
  /// Shown in bold: what a left click on the icon does too.
  bool is_default = false;
  /// A line drawn above it, between groups.
  bool separator_before = false;
  /// Runs once the menu has closed.
  std::function<void()> action;
};

struct NotifyIconHandlers {
  /// A left click on the icon, or Enter or Space on it.
  std::function<void()> activate;
  /// The menu's lines, asked for at each opening.
  std::function<std::vector<NotifyMenuItem>()> menu;
};

class NotifyIcon {
 public:
  /// Makes the icon's window and adds the icon. A shell that is not there
  /// yet, or that refuses the icon for a moment (as at logon), gets it later.
  /// Throws std::runtime_error when the window cannot be made.
  NotifyIcon(const std::string& tip, NotifyIconHandlers handlers, IconState state = IconState::starting);
  /// Removes the icon.
  ~NotifyIcon();
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  /// The text shown when the pointer rests on the icon; cut to what the
  /// shell holds (127 UTF-16 units).
  void set_tip(const std::string& tip);
  /// The picture: the product's icon with the state's mark.
  void set_state(IconState state);

  /// Whether the shell took the icon (and has not been replaced since).
  bool added() const { return added_; }

  /// The window and the number under which the shell keeps the icon.
  HWND window() const { return hwnd_; }
  static constexpr UINT kId = 1;
  /// The message the shell sends that window about the icon.
  static constexpr UINT kCallbackMessage = WM_APP + 1;

 private:
  friend LRESULT CALLBACK notify_icon_proc(HWND, UINT, WPARAM, LPARAM);

  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  bool add();
  void remove();
  void retry_later();
  NOTIFYICONDATAW data(UINT flags) const;
  void load_icon();
  void show_menu(POINT at);

  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  IconState state_ = IconState::starting;
  std::wstring tip_;
  NotifyIconHandlers handlers_;
  bool added_ = false;
  int retries_ = 0;
};

/// The broadcast that the taskbar was made anew (Explorer restarted).
UINT taskbar_created_message();

/// The toolkit's notification icon over a NotifyIcon; throws
/// std::runtime_error when its window cannot be made.
std::unique_ptr<NotificationIcon> make_notification_icon(NotificationIconOptions options);

}  // namespace zorel::gui::win32

#endif  // ZOREL_GUI_WIN32_NOTIFY_ICON_H_

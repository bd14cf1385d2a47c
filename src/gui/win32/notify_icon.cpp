#include "gui/win32/notify_icon.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <utility>

#include "gui/win32/form.h"
#include "gui/win32/product_icon.h"
#include "platform/win32_internal.h"

namespace zorel::gui::win32 {

LRESULT CALLBACK notify_icon_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

namespace {

// A shell that refuses the icon (Explorer not up yet, or too busy at logon
// to answer in time) is asked again a while later.
constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryMs = 2000;
constexpr int kRetries = 30;

bool register_notify_class() {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = notify_icon_proc;
  cls.hInstance = instance();
  cls.lpszClassName = kNotifyIconClass;
  if (RegisterClassExW(&cls)) return true;
  return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The tooltip as the shell holds it: 127 UTF-16 units and the terminator,
// never half a surrogate pair.
std::wstring fitted_tip(const std::string& tip) {
  std::wstring wide = platform::win32::widen(tip);
  constexpr std::size_t kMax = 127;
  if (wide.size() > kMax) {
    std::size_t cut = kMax;
    if (IS_HIGH_SURROGATE(wide[cut - 1])) --cut;
    wide.resize(cut);
  }
  return wide;
}

}  // namespace

UINT taskbar_created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

NotifyIcon::NotifyIcon(const std::string& tip, NotifyIconHandlers handlers, IconState state)
    : state_(state), tip_(fitted_tip(tip)), handlers_(std::move(handlers)) {
  if (!register_notify_class()) fail("RegisterClassExW");
  // Top-level, so that it hears broadcasts; never shown.
  hwnd_ = CreateWindowExW(0, kNotifyIconClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance(), this);
  if (!hwnd_) fail("CreateWindowExW");
  // A launcher run as administrator still hears the broadcast of the
  // user's own Explorer.
  ChangeWindowMessageFilterEx(hwnd_, taskbar_created_message(), MSGFLT_ALLOW, nullptr);
  load_icon();
  if (!add()) retry_later();
}

NotifyIcon::~NotifyIcon() {
  remove();
  if (hwnd_) {
    // Whatever the window still hears from here on reaches no icon.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void NotifyIcon::set_tip(const std::string& tip) {
  std::wstring wide = fitted_tip(tip);
  if (wide == tip_) return;
  tip_ = std::move(wide);
  if (!added_) return;
  NOTIFYICONDATAW nid = data(NIF_TIP | NIF_SHOWTIP);
  Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void NotifyIcon::set_state(IconState state) {
  if (state == state_) return;
  state_ = state;
  load_icon();
  if (!added_) return;
  NOTIFYICONDATAW nid = data(NIF_ICON);
  Shell_NotifyIconW(NIM_MODIFY, &nid);
}

NOTIFYICONDATAW NotifyIcon::data(UINT flags) const {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = hwnd_;
  // A number, not a GUID: a GUID ties the icon to the executable's path,
  // and the shell refuses it from a copy of ZOREL.exe in another folder.
  nid.uID = kId;
  nid.uFlags = flags;
  nid.uCallbackMessage = kCallbackMessage;
  nid.hIcon = icon_;
  lstrcpynW(nid.szTip, tip_.c_str(), static_cast<int>(std::size(nid.szTip)));
  return nid;
}

void NotifyIcon::load_icon() {
  // The size the shell shows small icons at for the system's DPI now.
  HICON icon = load_product_icon_metric(/*small_size=*/true);
  // With the state's mark; the plain picture when it cannot be drawn.
  if (HICON marked = with_state_badge(icon, state_)) {
    DestroyIcon(icon);
    icon = marked;
  }
  if (!icon) icon = LoadIconW(nullptr, IDI_APPLICATION);
  if (icon_) DestroyIcon(icon_);
  icon_ = icon;
}

bool NotifyIcon::add() {
  NOTIFYICONDATAW nid = data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  if (!Shell_NotifyIconW(NIM_ADD, &nid)) {
    // Still there from before (the broadcast came from a shell that kept
    // it): brought up to date instead.
    if (!Shell_NotifyIconW(NIM_MODIFY, &nid)) return false;
  }
  added_ = true;
  retries_ = 0;
  KillTimer(hwnd_, kRetryTimer);
  // Every add starts at the oldest behaviour: version 4 is asked for each
  // time, for the menu's and the click's notifications as they are now.
  NOTIFYICONDATAW version = data(0);
  version.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &version);
  return true;
}

void NotifyIcon::remove() {
  KillTimer(hwnd_, kRetryTimer);
  if (added_) {
    NOTIFYICONDATAW nid = data(0);
    Shell_NotifyIconW(NIM_DELETE, &nid);
    added_ = false;
  }
  if (icon_) {
    DestroyIcon(icon_);
    icon_ = nullptr;
  }
}

void NotifyIcon::retry_later() {
  if (retries_ >= kRetries) return;
  ++retries_;
  SetTimer(hwnd_, kRetryTimer, kRetryMs, nullptr);
}

void NotifyIcon::show_menu(POINT at) {
  std::vector<NotifyMenuItem> items;
  try {
    if (handlers_.menu) items = handlers_.menu();
  } catch (...) {
    return;
  }
  if (items.empty()) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const NotifyMenuItem& item = items[i];
    if (item.separator_before && i > 0) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    UINT flags = MF_STRING;
    if (!item.enabled) flags |= MF_GRAYED;
    if (item.checked) flags |= MF_CHECKED;
    // The labels are shown as they are: no "&" marks a key in them.
    std::wstring label;
    for (wchar_t c : platform::win32::widen(item.label)) {
      if (c == L'&') label += L'&';
      label += c;
    }
    AppendMenuW(menu, flags, static_cast<UINT_PTR>(i + 1), label.c_str());
    if (item.is_default) SetMenuDefaultItem(menu, static_cast<UINT>(i + 1), FALSE);
  }

  // Without this the menu stays open when the user clicks elsewhere.
  SetForegroundWindow(hwnd_);
  UINT align = TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY;
  align |= GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(menu, align, at.x, at.y, hwnd_, nullptr));
  // Lets the menu go away properly when it was closed by a click elsewhere.
  PostMessageW(hwnd_, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen == 0 || chosen > items.size()) return;
  // The action may show boxes and close the window this icon belongs to,
  // which ends this object: nothing of it is used afterwards.
  const std::function<void()> action = std::move(items[chosen - 1].action);
  if (!action) return;
  try {
    action();
  } catch (...) {
  }
}

LRESULT NotifyIcon::handle(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == taskbar_created_message() && msg != 0) {
    // A new taskbar knows nothing of the old one's icons; the DPI may have
    // changed with it too.
    added_ = false;
    retries_ = 0;
    load_icon();
    if (!add()) retry_later();
    return 0;
  }
  switch (msg) {
    case kCallbackMessage: {
      // With version 4 the event is in the low word of lParam and the place
      // (for the menu) in wParam.
      const UINT event = LOWORD(lp);
      const POINT at{GET_X_LPARAM(wp), GET_Y_LPARAM(wp)};
      switch (event) {
        case NIN_SELECT:
        case NIN_KEYSELECT: {
          // The activation may close the window that holds this object.
          const std::function<void()> activate = handlers_.activate;
          if (activate) {
            try {
              activate();
            } catch (...) {
            }
          }
          return 0;
        }
        case WM_CONTEXTMENU:
          show_menu(at);
          return 0;
        default:
          return 0;
      }
    }
    case WM_TIMER:
      if (wp == kRetryTimer) {
        KillTimer(hwnd_, kRetryTimer);
        if (!added_ && !add()) retry_later();
      }
      return 0;
    case WM_DISPLAYCHANGE:
    case WM_SETTINGCHANGE:
      // The small icon's size follows the system's DPI.
      if (added_) {
        load_icon();
        NOTIFYICONDATAW nid = data(NIF_ICON);
        Shell_NotifyIconW(NIM_MODIFY, &nid);
      }
      return DefWindowProcW(hwnd_, msg, wp, lp);
    case WM_ENDSESSION:
      // The session ends and this process with it, perhaps before any
      // destructor runs: the icon must not outlive it in the shell.
      if (wp) {
        KillTimer(hwnd_, kRetryTimer);
        if (added_) {
          NOTIFYICONDATAW nid = data(0);
          Shell_NotifyIconW(NIM_DELETE, &nid);
          added_ = false;
        }
      }
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wp, lp);
  }
}

LRESULT CALLBACK notify_icon_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* icon = static_cast<NotifyIcon*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    icon->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(icon));
  }
  auto* icon = reinterpret_cast<NotifyIcon*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!icon || icon->hwnd_ != hwnd) return DefWindowProcW(hwnd, msg, wp, lp);
  return icon->handle(msg, wp, lp);
}

namespace {

// The panel's entries, kept as the panel last set them; the menu is made
// from them afresh at each opening.
class Win32NotificationIcon final : public NotificationIcon {
 public:
  explicit Win32NotificationIcon(NotificationIconOptions options) : options_(std::move(options)) {
    NotifyIconHandlers handlers;
    handlers.activate = options_.activate;
    handlers.menu = [this] {
      if (options_.menu_opening) options_.menu_opening();
      return items();
    };
    icon_ = std::make_unique<NotifyIcon>(options_.tooltip, std::move(handlers), options_.state);
  }

  bool shown() const override { return icon_->added(); }

  void set_tooltip(const std::string& text) override {
    options_.tooltip = text;
    icon_->set_tip(text);
  }

  void set_state(IconState state) override {
    options_.state = state;
    icon_->set_state(state);
  }
  void set_item_enabled(IconItem item, bool enabled) override {
    for (IconMenuEntry& entry : options_.menu)
      if (entry.item == item) entry.enabled = enabled;
  }

  void set_item_checked(IconItem item, bool checked) override {
    for (IconMenuEntry& entry : options_.menu)
      if (entry.item == item && entry.checked) entry.checked = checked;
  }

 private:
  std::vector<NotifyMenuItem> items() const {
    std::vector<NotifyMenuItem> out;
    for (const IconMenuEntry& entry : options_.menu) {
      NotifyMenuItem line;
      line.label = entry.label;
      line.enabled = entry.enabled;
      line.checked = entry.checked.value_or(false);
      line.is_default = entry.item == IconItem::show_panel;
      line.separator_before = entry.separator_before;
      line.action = entry.handler;
      out.push_back(std::move(line));
    }
    return out;
  }

  NotificationIconOptions options_;
  std::unique_ptr<NotifyIcon> icon_;
};

}  // namespace

std::unique_ptr<NotificationIcon> make_notification_icon(NotificationIconOptions options) {
  return std::make_unique<Win32NotificationIcon>(std::move(options));
}

}  // namespace zorel::gui::win32

// The Win32 backend of the desktop GUI: plain windows of the system's own
// controls in the system's message font, laid out by hand in pixels at
// 96 dpi and scaled by the DPI of the monitor the window is on. Here: the
// toolkit itself, its event loop and its timers.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "gui/toolkit.h"
#include "gui/win32/form.h"
#include "gui/win32/message_box.h"
#include "gui/win32/notify_icon.h"
#include "gui/win32/status_window.h"
#include "gui/win32/wizard_window.h"

namespace zorel::gui {
namespace win32 {
namespace {

// Whether this process sits on the interactive desktop; a service's or a
// scheduled task's hidden window station has nobody to look at windows.
bool interactive_desktop() {
  HWINSTA station = GetProcessWindowStation();
  if (!station) return false;
  USEROBJECTFLAGS flags{};
  if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) return false;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// Work handed over by another thread (Toolkit::post).
constexpr UINT kPostedMessage = WM_APP + 1;

class Win32Toolkit;
LRESULT CALLBACK timer_proc(HWND, UINT, WPARAM, LPARAM);

class Win32Toolkit final : public Toolkit {
 public:
  // Null when no window can be made here.
  static std::unique_ptr<Win32Toolkit> create() {
    if (!interactive_desktop()) return nullptr;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    if (!InitCommonControlsEx(&controls)) return nullptr;
    if (!register_class(kFormClass, form_proc, GetSysColorBrush(COLOR_BTNFACE))) return nullptr;
    if (!register_class(kTimerClass, timer_proc, nullptr)) return nullptr;
    // A desktop where no top-level window can be made (Wine without a
    // display, for one) is no desktop for us.
    HWND probe = CreateWindowExW(0, kTimerClass, L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr,
                                 instance(), nullptr);
    if (!probe) return nullptr;
    DestroyWindow(probe);
    auto toolkit = std::unique_ptr<Win32Toolkit>(new Win32Toolkit);
    toolkit->timers_window_ = CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                              nullptr, instance(), nullptr);
    if (!toolkit->timers_window_) return nullptr;
    SetWindowLongPtrW(toolkit->timers_window_, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(toolkit.get()));
    return toolkit;
  }

  ~Win32Toolkit() override {
    if (timers_window_) {
      SetWindowLongPtrW(timers_window_, GWLP_USERDATA, 0);
      DestroyWindow(timers_window_);
    }
  }

  bool message_box(BoxKind kind, const std::string& title, const std::string& text,
                   Window* owner) override {
    HWND owner_hwnd = nullptr;
    if (auto* form = dynamic_cast<Form*>(owner)) owner_hwnd = form->hwnd();
    return show_box(kind, title, text, owner_hwnd);
  }

  void error_box_with_hidden_owner(const std::string& title, const std::string& text) override {
    // Never shown: it only owns the box.
    HWND owner = CreateWindowExW(0, kTimerClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                 instance(), nullptr);
    if (!owner) fail("CreateWindowExW");
    struct Destroy {
      HWND hwnd;
      ~Destroy() { DestroyWindow(hwnd); }
    } destroy{owner};
    show_box(BoxKind::error, title, text, owner);
  }

  std::unique_ptr<StatusWindow> create_status_window(const StatusWindowTexts& texts,
                                                     StatusWindowHandlers handlers) override {
    return make_status_window(texts, std::move(handlers));
  }

  std::unique_ptr<WizardWindow> create_wizard_window(const WizardWindowTexts& texts,
                                                     WizardWindowHandlers handlers) override {
    return make_wizard_window(texts, std::move(handlers));
  }

  std::unique_ptr<NotificationIcon> create_notification_icon(NotificationIconOptions options) override {
    try {
      // The taskbar may still be starting (or restarting): the icon is made
      // all the same and joins it when it is there.
      return make_notification_icon(std::move(options));
    } catch (const std::exception&) {
      // No window for it: no icon, and the panel goes on without.
      return nullptr;
    }
  }

  void after(int milliseconds, std::function<void()> callback) override {
    const UINT_PTR id = next_timer_++;
    if (!SetTimer(timers_window_, id, static_cast<UINT>(std::max(milliseconds, 0)), nullptr))
      fail("SetTimer");
    timers_[id] = std::move(callback);
  }

  // A posted message reaches the timers' window through whichever loop
  // runs on the GUI thread, a message box's own included.
  void post(std::function<void()> callback) noexcept override {
    try {
      auto held = std::make_unique<std::function<void()>>(std::move(callback));
      if (PostMessageW(timers_window_, kPostedMessage, 0, reinterpret_cast<LPARAM>(held.get())))
        held.release();
    } catch (...) {
      // Dropped, as the interface allows.
    }
  }

  static void run_posted(LPARAM lp) {
    std::unique_ptr<std::function<void()>> callback(reinterpret_cast<std::function<void()>*>(lp));
    try {
      if (callback && *callback) (*callback)();
    } catch (...) {
      // The callback's failure ends the callback only.
    }
  }

  void run(Window& window) override {
    // Every message of the thread goes through here, those of message boxes'
    // own loops excepted; the loop ends as soon as a message has destroyed
    // the window.
    MSG msg;
    while (!window.closed()) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == -1) fail("GetMessageW");
      if (got == 0) {
        // A quit request belongs to whoever runs the outermost loop.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      dispatch(msg);
    }
  }

  void wait_painting(const std::function<void()>& work) override {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done) fail("CreateEventW");
    std::exception_ptr failure;
    std::thread worker([&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      SetEvent(done);
    });
    // The windows keep painting and taking their messages, so the system
    // never shows them as not responding while the work goes on.
    std::optional<int> quit;
    for (;;) {
      const DWORD woke = MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          quit = static_cast<int>(msg.wParam);
          continue;
        }
        dispatch(msg);
      }
    }
    worker.join();
    CloseHandle(done);
    // A quit request is for the loop that runs outside this wait.
    if (quit) PostQuitMessage(*quit);
    if (failure) std::rethrow_exception(failure);
  }

  void fire(UINT_PTR id) {
    KillTimer(timers_window_, id);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    std::function<void()> callback = std::move(it->second);
    timers_.erase(it);
    try {
      if (callback) callback();
    } catch (...) {
      // The callback's failure ends the callback only.
    }
  }

 private:
  Win32Toolkit() = default;

  static bool register_class(const wchar_t* name, WNDPROC proc, HBRUSH background) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = proc;
    cls.hInstance = instance();
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = background;
    cls.lpszClassName = name;
    if (RegisterClassExW(&cls)) return true;
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }

  static void dispatch(MSG& msg) {
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root && is_form(root) && IsDialogMessageW(root, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  static bool is_form(HWND hwnd) {
    wchar_t name[32] = {};
    return GetClassNameW(hwnd, name, 32) > 0 && lstrcmpW(name, kFormClass) == 0;
  }

  HWND timers_window_ = nullptr;
  UINT_PTR next_timer_ = 1;
  std::map<UINT_PTR, std::function<void()>> timers_;
};

LRESULT CALLBACK timer_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kPostedMessage) {
    Win32Toolkit::run_posted(lp);
    return 0;
  }
  if (msg == WM_TIMER) {
    if (auto* toolkit = reinterpret_cast<Win32Toolkit*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
      toolkit->fire(static_cast<UINT_PTR>(wp));
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace
}  // namespace win32

Toolkit* toolkit() {
  static const std::unique_ptr<win32::Win32Toolkit> instance = win32::Win32Toolkit::create();
  return instance.get();
}

}  // namespace zorel::gui


// What the Win32 windows have in common: the system's fonts and DPI, text
// measuring, and Form, the top-level window that turns the system's
// messages into calls of the logic's handlers.
#ifndef ZOREL_GUI_WIN32_FORM_H_
#define ZOREL_GUI_WIN32_FORM_H_

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <functional>
#include <string>

#include "gui/look.h"
#include "gui/toolkit.h"
#include "gui/win32/product_icon.h"
#include "platform/win32_internal.h"

namespace zorel::gui::win32 {

inline constexpr const wchar_t* kFormClass = L"ZorelForm";
inline constexpr const wchar_t* kTimerClass = L"ZorelTimers";

/// Throws std::runtime_error with the system's message for `code`.
[[noreturn]] void fail(const std::string& what, DWORD code = GetLastError());

HINSTANCE instance();

/// A function of `module` that older systems may lack; null then.
template <typename F>
void load(HMODULE module, const char* name, F& out) {
  out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

UINT window_dpi(HWND hwnd);
/// A system metric at this DPI.
int metric(int index, UINT dpi);
/// The system's message font, the one its own dialogs and boxes use.
LOGFONTW message_font(UINT dpi);
/// Client size to window size for a window of this style at this DPI.
SIZE window_size_for_client(HWND hwnd, int width, int height, UINT dpi);

struct FontHandle {
  HFONT h = nullptr;
  FontHandle() = default;
  FontHandle(const FontHandle&) = delete;
  FontHandle& operator=(const FontHandle&) = delete;
  ~FontHandle() { reset(nullptr); }
  void reset(HFONT font) {
    if (h) DeleteObject(h);
    h = font;
  }
};

std::wstring window_text(HWND hwnd);
/// Measures text as a label in `font` draws it: one line, or broken into
/// lines at `wrap_width` pixels. With `mnemonic`, "&" takes no room.
SIZE measure(HWND hwnd, HFONT font, const std::wstring& text, int wrap_width = 0, bool mnemonic = false);
TEXTMETRICW text_metrics(HWND hwnd, HFONT font);

// Everything the two windows share: the top-level window, its fonts, its
// DPI, and the translation of the system's messages into handler calls.
class Form {
 public:
  Form() = default;
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  virtual ~Form() { destroy_quietly(); }

  HWND hwnd() const { return hwnd_; }

 protected:
  // Creates the window hidden; the caller builds its children, lays them
  // out and then shows it.
  void create_window(const std::string& title) {
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    HWND hwnd = CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, platform::win32::widen(title).c_str(), style,
                                CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, nullptr, nullptr,
                                instance(), this);
    if (!hwnd) fail("CreateWindowExW");
    dpi_ = window_dpi(hwnd);
    make_fonts();
    set_icons();
  }

  HWND add_control(const wchar_t* cls, const std::string& text, DWORD style, int id,
                   DWORD ex_style = 0) {
    HWND control = CreateWindowExW(ex_style, cls, platform::win32::widen(text).c_str(),
                                   WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, hwnd_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(),
                                   nullptr);
    if (!control) fail("CreateWindowExW");
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.h), FALSE);
    return control;
  }

  int px(int pixels_at_96_dpi) const { return MulDiv(pixels_at_96_dpi, dpi_, USER_DEFAULT_SCREEN_DPI); }
  UINT dpi() const { return dpi_; }
  HFONT font() const { return font_.h; }
  HFONT title_font() const { return title_font_.h; }

  // The one label shown in the bold title font.
  void set_title_label(HWND label) {
    title_ = label;
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(title_font_.h), FALSE);
  }

  // Sizes the window so that its client area is width x height; at
  // `position` when the system suggests one (a move to another monitor).
  void set_client_size(int width, int height, const RECT* position = nullptr) {
    const SIZE size = window_size_for_client(hwnd_, width, height, dpi_);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    int x = 0, y = 0;
    if (position) {
      x = position->left;
      y = position->top;
    } else {
      flags |= SWP_NOMOVE;
    }
    SetWindowPos(hwnd_, nullptr, x, y, size.cx, size.cy, flags);
  }

  void show() {
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
  }

  void hide_window() {
    if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
  }

  void close_window() {
    if (hwnd_) DestroyWindow(hwnd_);
  }

  // The destructor's close: no handler runs any more.
  void destroy_quietly() {
    if (!hwnd_) return;
    HWND hwnd = hwnd_;
    quiet_ = true;
    DestroyWindow(hwnd);
    hwnd_ = nullptr;
  }

  // A handler's exception ends that handler only; it must never unwind
  // through the system's window procedure.
  void call(const std::function<void()>& handler) {
    if (quiet_ || !handler) return;
    try {
      handler();
    } catch (...) {
    }
  }

  virtual void on_command(int id) = 0;
  /// The control that takes the keyboard when the window is activated and
  /// the user has not put it anywhere yet; null for the window itself.
  virtual HWND initial_focus() { return GetNextDlgTabItem(hwnd_, nullptr, FALSE); }
  /// Any other notification of a control (an edit's EN_CHANGE).
  virtual void on_notification(int /*id*/, int /*code*/) {}
  virtual void on_close() = 0;
  virtual void on_destroy() {}
  // Places the children for the current DPI and fonts and sizes the window.
  virtual void layout(const RECT* position) = 0;

 private:
  friend LRESULT CALLBACK form_proc(HWND, UINT, WPARAM, LPARAM);

  void make_fonts() {
    LOGFONTW lf = message_font(dpi_);
    font_.reset(CreateFontIndirectW(&lf));
    // The title: the same face, 12 points, bold.
    lf.lfHeight = -MulDiv(look::kTitlePoints, dpi_, 72);
    lf.lfWidth = 0;
    lf.lfWeight = FW_BOLD;
    title_font_.reset(CreateFontIndirectW(&lf));
    if (!font_.h || !title_font_.h) fail("CreateFontIndirectW");
  }

  // The product's icon in the title bar and the taskbar, drawn for the
  // window's DPI.
  void set_icons() {
    HICON big_one = load_product_icon(metric(SM_CXICON, dpi_));
    HICON small_one = load_product_icon(metric(SM_CXSMICON, dpi_));
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_one));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_one));
    // The old ones go only once the window no longer uses them.
    big_icon_.reset(big_one);
    small_icon_.reset(small_one);
  }

  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) {
    // Once the window is being destroyed for good, nothing reaches the logic.
    if (quiet_) return DefWindowProcW(hwnd_, msg, wp, lp);
    switch (msg) {
      case WM_CLOSE:
        // The close box belongs to the logic, which decides what closing means.
        on_close();
        return 0;
      case WM_COMMAND:
        // Only the controls' clicks: IDOK and IDCANCEL, which Enter and Escape
        // make, match no control, so no key accepts or closes.
        if (lp == 0) return 0;
        if (HIWORD(wp) == BN_CLICKED)
          on_command(LOWORD(wp));
        else
          on_notification(LOWORD(wp), HIWORD(wp));
        return 0;
      case WM_ACTIVATE:
        // Keeps the keyboard focus on a control, as a dialog does, so that Tab
        // moves between the controls.
        if (LOWORD(wp) == WA_INACTIVE) {
          HWND focus = GetFocus();
          if (focus && IsChild(hwnd_, focus)) last_focus_ = focus;
        } else if (!HIWORD(wp)) {
          HWND target = last_focus_ && IsWindow(last_focus_) && IsWindowEnabled(last_focus_)
                            ? last_focus_
                            : initial_focus();
          // No control: the window itself takes the keyboard, so that no
          // key presses a button.
          SetFocus(target ? target : hwnd_);
          return 0;
        }
        return DefWindowProcW(hwnd_, msg, wp, lp);
      case WM_NEXTDLGCTL: {
        // What a dialog does for IsDialogMessage, which sends this to move
        // the focus: a label's access key goes to the label, then on to the
        // field after it.
        HWND target = LOWORD(lp) ? reinterpret_cast<HWND>(wp) : GetNextDlgTabItem(hwnd_, GetFocus(), wp != 0);
        if (target) SetFocus(target);
        return 0;
      }
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN: {
        HDC dc = reinterpret_cast<HDC>(wp);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      }
      case WM_DPICHANGED: {
        dpi_ = HIWORD(wp);
        make_fonts();
        set_icons();
        for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
          HFONT font = child == title_ ? title_font_.h : font_.h;
          SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
        try {
          layout(reinterpret_cast<const RECT*>(lp));
        } catch (...) {
          // The window keeps its old layout; nothing more can be done here.
        }
        RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        return 0;
      }
      case WM_DESTROY:
        on_destroy();
        return 0;
      default:
        return DefWindowProcW(hwnd_, msg, wp, lp);
    }
  }

  HWND hwnd_ = nullptr;
  HWND last_focus_ = nullptr;
  HWND title_ = nullptr;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  bool quiet_ = false;
  FontHandle font_;
  FontHandle title_font_;
  // Outlive the window, which only borrows them.
  IconHandle big_icon_;
  IconHandle small_icon_;
};

LRESULT CALLBACK form_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// One of the toolkit's windows (`Shown`: the status window or the wizard)
// drawn as a Form: hiding, closing and being closed mean the same for both.
template <class Shown>
class FormWindow : public Shown, public Form {
 public:
  // Destroyed before anything of the window that derives from this goes,
  // and without a handler running.
  ~FormWindow() override { destroy_quietly(); }

  void hide() override { hide_window(); }
  void close() override { close_window(); }
  bool closed() const override { return hwnd() == nullptr; }
};

/// Button size for its text in the window's font: the text plus a compact
/// padding, at least `min_height` high.
SIZE button_size(HWND parent, const std::wstring& label, HFONT font, int padding, int min_height);
SIZE button_size(HWND parent, HWND button, HFONT font, int padding, int min_height);

/// Every control paints afresh: the window clips its children, so moving
/// them would leave their old pixels until they are told.
void repaint_all(HWND hwnd);

/// The label with its first letter as the keyboard shortcut (Alt + letter),
/// underlined when the keyboard is in use.
std::string with_mnemonic(const std::string& label);

}  // namespace zorel::gui::win32

#endif  // ZOREL_GUI_WIN32_FORM_H_

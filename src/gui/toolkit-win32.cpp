// The Win32 backend of the desktop GUI: plain windows of the system's own
// controls in the system's message font, laid out by hand in pixels at
// 96 dpi and scaled by the DPI of the monitor the window is on.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gui/toolkit.h"
#include "platform/win32_internal.h"

namespace zorel::gui {
namespace {

namespace win32 = platform::win32;

constexpr const wchar_t* kFormClass = L"ZorelForm";
constexpr const wchar_t* kTimerClass = L"ZorelTimers";

[[noreturn]] void fail(const std::string& what, DWORD code = GetLastError()) {
  throw std::runtime_error(win32::last_error(what, code).what());
}

HINSTANCE instance() { return GetModuleHandleW(nullptr); }

// ---- DPI ----

// The per-monitor functions exist from Windows 10 1607 on; before that the
// process runs at the system DPI and the plain functions give its values.
struct DpiFunctions {
  UINT(WINAPI* dpi_for_window)(HWND) = nullptr;
  BOOL(WINAPI* adjust_rect)(LPRECT, DWORD, BOOL, DWORD, UINT) = nullptr;
  BOOL(WINAPI* parameters_info)(UINT, UINT, PVOID, UINT, UINT) = nullptr;
  int(WINAPI* system_metrics)(int, UINT) = nullptr;
};

template <typename F>
void load(HMODULE module, const char* name, F& out) {
  out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

const DpiFunctions& dpi_functions() {
  static const DpiFunctions functions = [] {
    DpiFunctions f;
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
      load(user32, "GetDpiForWindow", f.dpi_for_window);
      load(user32, "AdjustWindowRectExForDpi", f.adjust_rect);
      load(user32, "SystemParametersInfoForDpi", f.parameters_info);
      load(user32, "GetSystemMetricsForDpi", f.system_metrics);
    }
    return f;
  }();
  return functions;
}

UINT screen_dpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT window_dpi(HWND hwnd) {
  if (auto f = dpi_functions().dpi_for_window) {
    if (UINT dpi = f(hwnd)) return dpi;
  }
  return screen_dpi();
}

int metric(int index, UINT dpi) {
  if (auto f = dpi_functions().system_metrics) return f(index, dpi);
  return GetSystemMetrics(index);
}

// The system's message font, the one its own dialogs and boxes use.
LOGFONTW message_font(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (auto f = dpi_functions().parameters_info) {
    if (f(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) return metrics.lfMessageFont;
  }
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi, screen_dpi());
    return metrics.lfMessageFont;
  }
  LOGFONTW fallback{};
  fallback.lfHeight = -MulDiv(9, dpi, 72);
  fallback.lfWeight = FW_NORMAL;
  fallback.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(fallback.lfFaceName, L"Segoe UI", LF_FACESIZE);
  return fallback;
}

// Client size to window size for a window of this style at this DPI.
SIZE window_size_for_client(HWND hwnd, int width, int height, UINT dpi) {
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  RECT r{0, 0, width, height};
  if (auto f = dpi_functions().adjust_rect)
    f(&r, style, FALSE, ex_style, dpi);
  else
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
  return {r.right - r.left, r.bottom - r.top};
}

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

// ---- text ----

std::wstring window_text(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

// Measures text as a label in `font` draws it: one line, or broken into
// lines at `wrap_width` pixels.
SIZE measure(HWND hwnd, HFONT font, const std::wstring& text, int wrap_width = 0,
             bool mnemonic = false) {
  HDC dc = GetDC(hwnd);
  if (!dc) fail("GetDC");
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, wrap_width > 0 ? wrap_width : 0, 0};
  // A button's "&" only marks its shortcut letter and takes no room.
  UINT flags = DT_CALCRECT | DT_EXPANDTABS | DT_LEFT | (mnemonic ? 0 : DT_NOPREFIX);
  flags |= wrap_width > 0 ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE;
  // An empty label still takes one line, as the control leaves it room.
  DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &r, flags);
  if (text.empty()) r.right = r.left;
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return {r.right - r.left, r.bottom - r.top};
}

TEXTMETRICW text_metrics(HWND hwnd, HFONT font) {
  TEXTMETRICW tm{};
  HDC dc = GetDC(hwnd);
  if (!dc) fail("GetDC");
  HGDIOBJ old = SelectObject(dc, font);
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return tm;
}

// ---- windows ----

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
    HWND hwnd = CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, win32::widen(title).c_str(), style,
                                CW_USEDEFAULT, CW_USEDEFAULT, 400, 300, nullptr, nullptr,
                                instance(), this);
    if (!hwnd) fail("CreateWindowExW");
    dpi_ = window_dpi(hwnd);
    make_fonts();
  }

  HWND add_control(const wchar_t* cls, const std::string& text, DWORD style, int id,
                   DWORD ex_style = 0) {
    HWND control = CreateWindowExW(ex_style, cls, win32::widen(text).c_str(),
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
    lf.lfHeight = -MulDiv(12, dpi_, 72);
    lf.lfWidth = 0;
    lf.lfWeight = FW_BOLD;
    title_font_.reset(CreateFontIndirectW(&lf));
    if (!font_.h || !title_font_.h) fail("CreateFontIndirectW");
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
        if (HIWORD(wp) == BN_CLICKED && lp != 0) on_command(LOWORD(wp));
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
                            : GetNextDlgTabItem(hwnd_, nullptr, FALSE);
          if (target) {
            SetFocus(target);
            return 0;
          }
        }
        return DefWindowProcW(hwnd_, msg, wp, lp);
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
        for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
          HFONT font = child == title_ ? title_font_.h : font_.h;
          SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
        try {
          layout(reinterpret_cast<const RECT*>(lp));
        } catch (...) {
          // The window keeps its old layout; nothing more can be done here.
        }
        InvalidateRect(hwnd_, nullptr, TRUE);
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
};

LRESULT CALLBACK form_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    form->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    if (form) form->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  if (!form || form->hwnd_ != hwnd) return DefWindowProcW(hwnd, msg, wp, lp);
  return form->handle(msg, wp, lp);
}

// Button size for its text in the window's font: the text plus a compact
// padding, the system's usual 23 px high.
SIZE button_size(HWND parent, HWND button, HFONT font, int padding, int min_height) {
  const SIZE text = measure(parent, font, window_text(button), 0, /*mnemonic=*/true);
  return {text.cx + 2 * padding, std::max<LONG>(min_height, text.cy + padding)};
}

// ---- the status window ----

// The label with its first letter as the keyboard shortcut (Alt + letter),
// underlined when the keyboard is in use.
std::string with_mnemonic(const std::string& label) {
  std::string marked = "&";
  for (char c : label) {
    if (c == '&') marked += '&';
    marked += c;
  }
  return marked;
}

enum : int { kOpenId = 101, kManualId, kRestartId, kStopId };

class Win32StatusWindow final : public StatusWindow, public Form {
 public:
  Win32StatusWindow(const StatusWindowTexts& texts, StatusWindowHandlers handlers)
      : handlers_(std::move(handlers)) {
    create_window(texts.window_title);
    constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;
    constexpr DWORD kWrapping = kLabel | SS_EDITCONTROL;
    constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
    title_ = add_control(L"STATIC", texts.title, kLabel, -1);
    address_ = add_control(L"STATIC", texts.address, kLabel, -1);
    hint_ = add_control(L"STATIC", texts.hint, kWrapping, -1);
    if (texts.reattach_note) reattach_ = add_control(L"STATIC", *texts.reattach_note, kWrapping, -1);
    log_ = add_control(L"STATIC", texts.log, kWrapping, -1);
    open_ = add_control(L"BUTTON", with_mnemonic(texts.open_button), kButton | WS_DISABLED, kOpenId);
    manual_ = add_control(L"BUTTON", with_mnemonic(texts.manual_button), kButton, kManualId);
    restart_ = add_control(L"BUTTON", with_mnemonic(texts.restart_button), kButton, kRestartId);
    stop_ = add_control(L"BUTTON", with_mnemonic(texts.stop_button), kButton, kStopId);
    set_title_label(title_);
    layout(nullptr);
    show();
  }

  ~Win32StatusWindow() override { destroy_quietly(); }

  void set_open_button(const std::string& label, bool enabled) override {
    if (!hwnd()) return;
    SetWindowTextW(open_, win32::widen(with_mnemonic(label)).c_str());
    EnableWindow(open_, enabled ? TRUE : FALSE);
    // The buttons beside it keep their gap to the new text.
    layout(nullptr);
  }

  void hide() override { hide_window(); }
  void close() override { close_window(); }
  bool closed() const override { return hwnd() == nullptr; }

 private:
  void on_command(int id) override {
    switch (id) {
      case kOpenId: call(handlers_.open_ui); break;
      case kManualId: call(handlers_.open_manual); break;
      case kRestartId: call(handlers_.restart); break;
      case kStopId: call(handlers_.stop); break;
      default: break;
    }
  }

  void on_close() override { call(handlers_.on_close); }

  void layout(const RECT* position) override {
    const int margin = px(16);
    const int wrap = px(360);
    int width = px(400) - 2 * margin;  // of the content area
    int y = margin;
    struct Placed {
      HWND hwnd;
      int y, w, h;
    };
    std::vector<Placed> labels;
    const auto place_label = [&](HWND label, HFONT font, bool wraps, int above, int below) {
      if (!label) return;
      y += above;
      const SIZE size = measure(hwnd(), font, window_text(label), wraps ? wrap : 0);
      // A wrapping label is as wide as its wrap width, so that the control
      // breaks the lines exactly where they were measured.
      const int w = wraps ? std::max<int>(wrap, size.cx) : size.cx;
      labels.push_back({label, y, w, size.cy});
      width = std::max(width, w);
      y += size.cy + below;
    };
    place_label(title_, title_font(), false, 0, 0);
    place_label(address_, font(), false, px(6), 0);
    place_label(hint_, font(), true, px(4), px(4));
    place_label(reattach_, font(), true, 0, px(4));
    place_label(log_, font(), true, 0, px(10));

    const int gap = px(8);
    const int padding = px(6);
    const SIZE open = button_size(hwnd(), open_, font(), padding, px(23));
    const SIZE manual = button_size(hwnd(), manual_, font(), padding, px(23));
    const SIZE restart = button_size(hwnd(), restart_, font(), padding, px(23));
    const SIZE stop = button_size(hwnd(), stop_, font(), padding, px(23));
    const int row_height = std::max({open.cy, manual.cy, restart.cy, stop.cy});
    width = std::max<int>(width, open.cx + gap + manual.cx + gap + restart.cx + gap + stop.cx);
    const int row_y = y;
    y += row_height;

    // Text is never clipped: where it does not fit the window grows just
    // enough (the user still cannot resize it).
    const int client_w = std::max(px(400), width + 2 * margin);
    const int client_h = std::max(px(210), y + margin);
    const int content_w = client_w - 2 * margin;

    const auto put = [](HWND child, int x, int top, int w, int h) { MoveWindow(child, x, top, w, h, FALSE); };
    for (const Placed& label : labels) put(label.hwnd, margin, label.y, label.w, label.h);
    int x = margin;
    put(open_, x, row_y, open.cx, row_height);
    x += open.cx + gap;
    put(manual_, x, row_y, manual.cx, row_height);
    x += manual.cx + gap;
    put(restart_, x, row_y, restart.cx, row_height);
    put(stop_, margin + content_w - stop.cx, row_y, stop.cx, row_height);
    set_client_size(client_w, client_h, position);
    InvalidateRect(hwnd(), nullptr, TRUE);
  }

  StatusWindowHandlers handlers_;
  HWND title_ = nullptr, address_ = nullptr, hint_ = nullptr, reattach_ = nullptr, log_ = nullptr;
  HWND open_ = nullptr, manual_ = nullptr, restart_ = nullptr, stop_ = nullptr;
};

// ---- the first-run wizard ----

enum : int { kNameId = 201, kGenderId, kToneId, kAcceptId };

std::string selected_text(HWND combo) {
  const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return {};
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied =
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied == CB_ERR ? 0 : static_cast<std::size_t>(copied));
  return win32::narrow(text);
}

class Win32WizardWindow final : public WizardWindow, public Form {
 public:
  Win32WizardWindow(const WizardWindowTexts& texts, WizardWindowHandlers handlers)
      : handlers_(std::move(handlers)) {
    create_window(texts.window_title);
    constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;
    constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    name_label_ = add_control(L"STATIC", texts.name_label, kLabel, -1);
    name_ = add_control(L"EDIT", texts.name_initial, ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP, kNameId,
                        WS_EX_CLIENTEDGE);
    gender_label_ = add_control(L"STATIC", texts.gender_label, kLabel, -1);
    gender_ = add_control(L"COMBOBOX", "", kList, kGenderId);
    tone_label_ = add_control(L"STATIC", texts.tone_label, kLabel, -1);
    tone_ = add_control(L"COMBOBOX", "", kList, kToneId);
    accept_ = add_control(L"BUTTON", texts.button, BS_PUSHBUTTON | WS_TABSTOP, kAcceptId);
    fill(gender_, texts.genders, texts.gender_initial);
    fill(tone_, texts.tones, texts.tone_initial);
    layout(nullptr);
    show();
  }

  ~Win32WizardWindow() override { destroy_quietly(); }

  std::string name_text() const override { return hwnd() ? win32::narrow(window_text(name_)) : name_value_; }
  std::string gender_value() const override { return hwnd() ? selected_text(gender_) : gender_value_; }
  std::string tone_value() const override { return hwnd() ? selected_text(tone_) : tone_value_; }

  void hide() override { hide_window(); }
  void close() override { close_window(); }
  bool closed() const override { return hwnd() == nullptr; }

 private:
  static void fill(HWND combo, const std::vector<std::string>& items, const std::string& initial) {
    for (const std::string& item : items) {
      const std::wstring text = win32::widen(item);
      const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      if (item == initial) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
  }

  void on_command(int id) override {
    if (id == kAcceptId) call(handlers_.on_ok);
  }

  void on_close() override { call(handlers_.on_close); }

  // The answers outlive the controls: the logic may read them once the
  // window is gone.
  void on_destroy() override {
    name_value_ = win32::narrow(window_text(name_));
    gender_value_ = selected_text(gender_);
    tone_value_ = selected_text(tone_);
  }

  void layout(const RECT* position) override {
    const int margin = px(16);
    const TEXTMETRICW tm = text_metrics(hwnd(), font());
    const int edge = metric(SM_CXEDGE, dpi());

    const LRESULT margins = SendMessageW(name_, EM_GETMARGINS, 0, 0);
    const int entry_w = 24 * tm.tmAveCharWidth + LOWORD(margins) + HIWORD(margins) + 2 * edge + px(2);
    const int entry_h = std::max<int>(px(23), tm.tmHeight + px(7));
    const int list_w = 22 * tm.tmAveCharWidth + metric(SM_CXVSCROLL, dpi()) + 2 * edge + px(6);
    const SIZE button = button_size(hwnd(), accept_, font(), px(10), px(23));
    const SIZE labels[] = {measure(hwnd(), font(), window_text(name_label_)),
                           measure(hwnd(), font(), window_text(gender_label_)),
                           measure(hwnd(), font(), window_text(tone_label_))};
    int column = std::max({entry_w, list_w, static_cast<int>(button.cx)});
    for (const SIZE& label : labels) column = std::max<int>(column, label.cx);

    // A drop-down list sets its own height from its font; the height given
    // to it is that of the opened list.
    const auto list_height = [&](HWND combo) {
      const LRESULT item = SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0);
      const int items = static_cast<int>(std::max<LRESULT>(1, SendMessageW(combo, CB_GETCOUNT, 0, 0)));
      return static_cast<int>(item > 0 ? item : tm.tmHeight) * (items + 1) + entry_h;
    };
    const auto field_height = [](HWND combo) {
      RECT r{};
      GetWindowRect(combo, &r);
      return static_cast<int>(r.bottom - r.top);
    };

    int y = margin;
    const int x = margin;
    MoveWindow(name_label_, x, y, labels[0].cx, labels[0].cy, FALSE);
    y += labels[0].cy;
    MoveWindow(name_, x, y, column, entry_h, FALSE);
    y += entry_h + px(10);
    MoveWindow(gender_label_, x, y, labels[1].cx, labels[1].cy, FALSE);
    y += labels[1].cy;
    MoveWindow(gender_, x, y, column, list_height(gender_), FALSE);
    y += field_height(gender_) + px(10);
    MoveWindow(tone_label_, x, y, labels[2].cx, labels[2].cy, FALSE);
    y += labels[2].cy;
    MoveWindow(tone_, x, y, column, list_height(tone_), FALSE);
    y += field_height(tone_) + px(16);
    MoveWindow(accept_, x, y, column, button.cy, FALSE);
    y += button.cy;

    const int client_w = std::max(px(420), column + 2 * margin);
    const int client_h = std::max(px(280), y + margin);
    set_client_size(client_w, client_h, position);
    InvalidateRect(hwnd(), nullptr, TRUE);
  }

  WizardWindowHandlers handlers_;
  HWND name_label_ = nullptr, name_ = nullptr, gender_label_ = nullptr, gender_ = nullptr;
  HWND tone_label_ = nullptr, tone_ = nullptr, accept_ = nullptr;
  std::string name_value_, gender_value_, tone_value_;
};

// ---- message boxes ----

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Task dialogs come with version 6 of the common controls, which the
// application manifest asks for; without it the plain message box serves.
TaskDialogIndirectFn task_dialog_function() {
  HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
  if (!comctl) return nullptr;
  TaskDialogIndirectFn f = nullptr;
  load(comctl, "TaskDialogIndirect", f);
  return f;
}

constexpr const wchar_t* kAccept = L"Aceptar";
constexpr const wchar_t* kYes = L"S\u00ed";
constexpr const wchar_t* kNo = L"No";

// The plain message box labels its buttons in the system's language; they
// are renamed as it opens, before anyone sees them.
thread_local HHOOK relabel_hook = nullptr;

LRESULT CALLBACK relabel_buttons(int code, WPARAM wp, LPARAM lp) {
  HHOOK hook = relabel_hook;
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wp);
    SetDlgItemTextW(box, IDOK, kAccept);
    SetDlgItemTextW(box, IDYES, kYes);
    SetDlgItemTextW(box, IDNO, kNo);
    UnhookWindowsHookEx(relabel_hook);
    relabel_hook = nullptr;
  }
  return CallNextHookEx(hook, code, wp, lp);
}

bool plain_message_box(BoxKind kind, const std::wstring& title, const std::wstring& text, HWND owner) {
  UINT type = MB_OK;
  switch (kind) {
    case BoxKind::information: type = MB_OK | MB_ICONINFORMATION; break;
    case BoxKind::warning: type = MB_OK | MB_ICONWARNING; break;
    case BoxKind::error: type = MB_OK | MB_ICONERROR; break;
    case BoxKind::yes_no: type = MB_YESNO | MB_ICONQUESTION; break;
  }
  if (!owner) type |= MB_TASKMODAL;
  relabel_hook = SetWindowsHookExW(WH_CBT, relabel_buttons, nullptr, GetCurrentThreadId());
  const int answer = MessageBoxW(owner, text.c_str(), title.c_str(), type);
  if (relabel_hook) {
    UnhookWindowsHookEx(relabel_hook);
    relabel_hook = nullptr;
  }
  if (answer == 0) fail("MessageBoxW");
  return kind == BoxKind::yes_no ? answer == IDYES : true;
}

// Puts a box in the middle of the work area of its monitor.
void centre_on_screen(HWND box) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT r{};
  if (!GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor) || !GetWindowRect(box, &r))
    return;
  const RECT& area = monitor.rcWork;
  const int x = area.left + ((area.right - area.left) - (r.right - r.left)) / 2;
  const int y = area.top + ((area.bottom - area.top) - (r.bottom - r.top)) / 2;
  SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// `centre` is set for a box without a visible owner: some implementations
// place it over the hidden owner's corner rather than in the middle.
HRESULT CALLBACK task_dialog_events(HWND box, UINT event, WPARAM, LPARAM, LONG_PTR centre) {
  if (event == TDN_DIALOG_CONSTRUCTED && centre) centre_on_screen(box);
  return S_OK;
}

bool show_box(BoxKind kind, const std::string& title, const std::string& text, HWND owner) {
  const std::wstring wtitle = win32::widen(title);
  const std::wstring wtext = win32::widen(text);
  TaskDialogIndirectFn task_dialog = task_dialog_function();
  if (!task_dialog) return plain_message_box(kind, wtitle, wtext, owner);

  // Buttons of our own, so that they read the same in every language.
  const TASKDIALOG_BUTTON accept[] = {{IDOK, kAccept}};
  const TASKDIALOG_BUTTON yes_no[] = {{IDYES, kYes}, {IDNO, kNo}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.hInstance = instance();
  // The close box and Escape count as an answer: "no" for a question.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  // Over a visible owner the box is centred on it; a hidden owner would put
  // it wherever that window was, so it goes to the middle of the screen.
  const bool over_owner = owner && IsWindowVisible(owner);
  if (over_owner) config.dwFlags |= TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pfCallback = task_dialog_events;
  config.lpCallbackData = over_owner ? 0 : 1;
  config.pszWindowTitle = wtitle.c_str();
  config.pszContent = wtext.c_str();
  switch (kind) {
    case BoxKind::information: config.pszMainIcon = TD_INFORMATION_ICON; break;
    case BoxKind::warning: config.pszMainIcon = TD_WARNING_ICON; break;
    case BoxKind::error: config.pszMainIcon = TD_ERROR_ICON; break;
    case BoxKind::yes_no:
      // Task dialogs have no question icon of their own.
      config.dwFlags |= TDF_USE_HICON_MAIN;
      config.hMainIcon = LoadIconW(nullptr, IDI_QUESTION);
      break;
  }
  if (kind == BoxKind::yes_no) {
    config.pButtons = yes_no;
    config.cButtons = 2;
    config.nDefaultButton = IDYES;
  } else {
    config.pButtons = accept;
    config.cButtons = 1;
    config.nDefaultButton = IDOK;
  }
  int button = 0;
  const HRESULT result = task_dialog(&config, &button, nullptr, nullptr);
  if (FAILED(result)) fail("TaskDialogIndirect", static_cast<DWORD>(result));
  return kind == BoxKind::yes_no ? button == IDYES : true;
}

// ---- the toolkit ----

// Whether this process sits on the interactive desktop; a service's or a
// scheduled task's hidden window station has nobody to look at windows.
bool interactive_desktop() {
  HWINSTA station = GetProcessWindowStation();
  if (!station) return false;
  USEROBJECTFLAGS flags{};
  if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) return false;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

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
    return std::make_unique<Win32StatusWindow>(texts, std::move(handlers));
  }

  std::unique_ptr<WizardWindow> create_wizard_window(const WizardWindowTexts& texts,
                                                     WizardWindowHandlers handlers) override {
    return std::make_unique<Win32WizardWindow>(texts, std::move(handlers));
  }

  void after(int milliseconds, std::function<void()> callback) override {
    const UINT_PTR id = next_timer_++;
    if (!SetTimer(timers_window_, id, static_cast<UINT>(std::max(milliseconds, 0)), nullptr))
      fail("SetTimer");
    timers_[id] = std::move(callback);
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
      HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
      if (root && is_form(root) && IsDialogMessageW(root, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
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

  static bool is_form(HWND hwnd) {
    wchar_t name[32] = {};
    return GetClassNameW(hwnd, name, 32) > 0 && lstrcmpW(name, kFormClass) == 0;
  }

  HWND timers_window_ = nullptr;
  UINT_PTR next_timer_ = 1;
  std::map<UINT_PTR, std::function<void()>> timers_;
};

LRESULT CALLBACK timer_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER) {
    if (auto* toolkit = reinterpret_cast<Win32Toolkit*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
      toolkit->fire(static_cast<UINT_PTR>(wp));
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

Toolkit* toolkit() {
  static const std::unique_ptr<Win32Toolkit> instance = Win32Toolkit::create();
  return instance.get();
}

}  // namespace zorel::gui

#include "gui/win32/form.h"

#include <algorithm>
#include <stdexcept>

#include "platform/win32_internal.h"

namespace zorel::gui::win32 {

void fail(const std::string& what, DWORD code) {
  throw std::runtime_error(platform::win32::last_error(what, code).what());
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
SIZE measure(HWND hwnd, HFONT font, const std::wstring& text, int wrap_width, bool mnemonic) {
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
SIZE button_size(HWND parent, const std::wstring& label, HFONT font, int padding, int min_height) {
  const SIZE text = measure(parent, font, label, 0, /*mnemonic=*/true);
  return {text.cx + 2 * padding, std::max<LONG>(min_height, text.cy + padding)};
}

SIZE button_size(HWND parent, HWND button, HFONT font, int padding, int min_height) {
  return button_size(parent, window_text(button), font, padding, min_height);
}

// Every control paints afresh: the window clips its children, so moving
// them leaves their old pixels until they are told.
void repaint_all(HWND hwnd) { RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN); }

std::string with_mnemonic(const std::string& label) {
  std::string marked = "&";
  for (char c : label) {
    if (c == '&') marked += '&';
    marked += c;
  }
  return marked;
}

}  // namespace zorel::gui::win32

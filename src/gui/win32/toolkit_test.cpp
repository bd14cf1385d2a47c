// The Win32 backend against the real window manager (Wine's under Linux:
// it needs an X display, so run the tests under xvfb-run there).
//
// The windows are examined from outside, as the system sees them: found by
// title, their controls walked in creation order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <oleacc.h>
// clang-format on

#include "gui/toolkit.h"
#include "gui/win32/notify_icon.h"
#include "gui/win32/product_icon.h"
#include "gui/win32/resources.h"
#include "platform/deadline.h"
#include "platform/win32_internal.h"
#include "panel/status_window_texts.h"
#include "support/panel_scenario.h"
#include "support/sample_windows.h"

namespace zorel::gui {
namespace {

namespace win32 = platform::win32;

bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::wstring class_of(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

std::string text_of(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return win32::narrow(text);
}

struct Control {
  HWND hwnd;
  std::wstring cls;
  std::string text;
  RECT rect;  // in the parent's client coordinates
};

// What a button shows: "&" only marks the letter of its shortcut.
std::string without_mnemonic(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// The direct children in creation order.
std::vector<Control> controls_of(HWND parent) {
  std::vector<Control> out;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    const std::wstring cls = class_of(child);
    // A button's "&", and a label's unless it shows its text as it is,
    // only marks the letter of its shortcut.
    const bool marks = cls == L"Button" || (cls == L"Static" && !(GetWindowLongPtrW(child, GWL_STYLE) & SS_NOPREFIX));
    out.push_back({child, cls, marks ? without_mnemonic(text_of(child)) : text_of(child), r});
  }
  return out;
}

std::vector<Control> of_class(const std::vector<Control>& all, const wchar_t* cls) {
  std::vector<Control> out;
  for (const Control& c : all)
    if (lstrcmpiW(c.cls.c_str(), cls) == 0) out.push_back(c);
  return out;
}

HWND top_level(const std::string& title) { return FindWindowW(nullptr, win32::widen(title).c_str()); }

SIZE client_size(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return {r.right, r.bottom};
}

LOGFONTW font_of(HWND control) {
  LOGFONTW lf{};
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  GetObjectW(font ? font : GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  return lf;
}

// Height the control's text needs at the control's width, in its own font.
int needed_height(const Control& c, bool wraps) {
  HDC dc = GetDC(c.hwnd);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(c.hwnd, WM_GETFONT, 0, 0)));
  const std::wstring text = win32::widen(c.text);
  RECT r{0, 0, c.rect.right - c.rect.left, 0};
  DrawTextW(dc, text.c_str(), -1, &r,
            DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wraps ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE));
  SelectObject(dc, old);
  ReleaseDC(c.hwnd, dc);
  return r.bottom;
}

int text_width(const Control& c) {
  HDC dc = GetDC(c.hwnd);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(c.hwnd, WM_GETFONT, 0, 0)));
  const std::wstring text = win32::widen(c.text);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(c.hwnd, dc);
  return size.cx;
}

// The samples under a title of the test's own: each test finds its window
// by title.
StatusWindowTexts status_texts(const std::string& window_title, bool reattached) {
  StatusWindowTexts t =
      test_support::sample_status_texts(reattached, "Log: C:\\Users\\usuario\\AppData\\Local\\ZOREL\\zorel.log");
  t.window_title = window_title;
  return t;
}

WizardWindowTexts wizard_texts(const std::string& window_title) {
  WizardWindowTexts t = test_support::sample_wizard_texts();
  t.window_title = window_title;
  return t;
}

class Win32Toolkit : public ::testing::Test {
 protected:
  void SetUp() override {
    tk_ = toolkit();
    if (!tk_) GTEST_SKIP() << "no window can be shown here (under Wine: no X display; run under xvfb-run)";
  }

  int px(HWND hwnd, int at_96) const { return MulDiv(at_96, GetDpiForWindow(hwnd), 96); }

  // Runs the loop of `window` until `done` is true, then closes it; the
  // test fails when that takes longer than a generous deadline.
  void run_until(Window& window, std::function<bool()> done) {
    const platform::Deadline deadline(std::chrono::seconds(20));
    bool finished = false;
    std::function<void()> check = [&, done] {
      finished = done();
      if (finished || deadline.passed()) {
        window.close();
        return;
      }
      tk_->after(10, check);
    };
    tk_->after(0, check);
    tk_->run(window);
    EXPECT_TRUE(finished) << "not done before the deadline";
  }

  Toolkit* tk_ = nullptr;
};

// ---- the status window ----

struct StatusCase {
  const char* name;
  bool reattached;
  std::string title;  // empty: the usual ones
  std::string log;    // empty: the usual one
  bool grows_wider, grows_taller;
};

TEST_F(Win32Toolkit, StatusWindowLaysOutItsContentWithoutClippingAnyText) {
  std::string long_log = "Log: C:\\Users";
  for (int i = 0; i < 12; ++i) long_log += "\\una carpeta de nombre largo " + std::to_string(i);
  const StatusCase cases[] = {
      {"plain", false, "", "", false, false},
      {"reattached", true, "", "", false, false},
      {"long log path", true, "", long_log + "\\zorel.log", false, true},
      {"long title", false, "ZOREL está en marcha con un título mucho más largo de lo normal", "", true, false},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string window_title = std::string("Prueba de estado ") + c.name;
    StatusWindowTexts texts = status_texts(window_title, c.reattached);
    if (!c.title.empty()) texts.title = c.title;
    if (!c.log.empty()) texts.log = c.log;
    auto window = tk_->create_status_window(texts, {});
    HWND hwnd = top_level(window_title);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    const auto s = [&](int v) { return px(hwnd, v); };

    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    EXPECT_FALSE(style & WS_THICKFRAME) << "resizable";
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_SYSMENU) << "no close box";

    // 400 x 210, or more where the text needs it (the system's font may be
    // wider than the one the size was made for).
    const SIZE client = client_size(hwnd);
    if (c.grows_wider) {
      EXPECT_GT(client.cx, s(400));
    } else {
      EXPECT_GE(client.cx, s(400));
    }
    if (c.grows_taller) {
      EXPECT_GT(client.cy, s(210));
    } else {
      EXPECT_GE(client.cy, s(210));
    }

    const auto all = controls_of(hwnd);
    // The address and the log are read-only fields, to be copied from;
    // the others plain labels.
    std::vector<Control> labels;
    for (const Control& c : all)
      if (lstrcmpiW(c.cls.c_str(), L"Static") == 0 || lstrcmpiW(c.cls.c_str(), L"Edit") == 0) labels.push_back(c);
    const auto buttons = of_class(all, L"Button");
    std::vector<std::string> expected_labels = {texts.title, texts.address, texts.hint};
    if (texts.reattach_note) expected_labels.push_back(*texts.reattach_note);
    expected_labels.push_back(texts.log);
    ASSERT_EQ(labels.size(), expected_labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_EQ(labels[i].text, expected_labels[i]);
      const bool copyable = i == 1 || i + 1 == labels.size();
      EXPECT_EQ(lstrcmpiW(labels[i].cls.c_str(), copyable ? L"Edit" : L"Static"), 0) << labels[i].text;
      if (copyable) {
        EXPECT_TRUE(GetWindowLongPtrW(labels[i].hwnd, GWL_STYLE) & ES_READONLY) << labels[i].text;
        EXPECT_FALSE(GetWindowLongPtrW(labels[i].hwnd, GWL_STYLE) & WS_TABSTOP) << labels[i].text;
      }
    }
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0].text, "Preparando navegador…");
    EXPECT_EQ(buttons[1].text, "Manual");
    EXPECT_EQ(buttons[2].text, "Reiniciar");
    EXPECT_EQ(buttons[3].text, "Detener ZOREL");
    // Alt and the first letter press each button.
    for (const Control& b : buttons) EXPECT_EQ(text_of(b.hwnd), "&" + b.text);
    EXPECT_FALSE(IsWindowEnabled(buttons[0].hwnd)) << "the open button starts disabled";
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(IsWindowEnabled(buttons[i].hwnd)) << buttons[i].text;

    // Stacked from the top at the left margin, with the spaces between them.
    const std::vector<int> space_above = c.reattached ? std::vector<int>{0, 6, 4, 4, 4}
                                                      : std::vector<int>{0, 6, 4, 4};
    int y = s(16);
    for (std::size_t i = 0; i < labels.size(); ++i) {
      SCOPED_TRACE(labels[i].text);
      EXPECT_EQ(labels[i].rect.left, s(16));
      EXPECT_EQ(labels[i].rect.top, y + s(space_above[i]));
      y = labels[i].rect.bottom;
      // Wrapping labels break at the content's width (360 px in a window
      // of 400), and show every line.
      const bool wraps = i >= 2;
      if (wraps) {
        EXPECT_EQ(labels[i].rect.right - labels[i].rect.left, std::max<int>(s(360), client.cx - s(32)));
      }
      EXPECT_GE(labels[i].rect.bottom - labels[i].rect.top, needed_height(labels[i], wraps));
      EXPECT_GE(labels[i].rect.right - labels[i].rect.left, wraps ? 0 : text_width(labels[i]));
      EXPECT_LE(labels[i].rect.right, client.cx - s(16));
    }

    // The button row: at least 10 px below the log, at the foot 16 px from
    // the bottom edge as from the others, gaps of 8 px, "Detener ZOREL" at
    // the right edge of the content area, everything inside the margins.
    for (const Control& b : buttons) {
      SCOPED_TRACE(b.text);
      EXPECT_GE(b.rect.top, y + s(10));
      EXPECT_GE(b.rect.bottom - b.rect.top, s(23));
      EXPECT_GT(b.rect.right - b.rect.left, text_width(b)) << "label clipped";
      EXPECT_EQ(b.rect.bottom, client.cy - s(16));
    }
    EXPECT_EQ(buttons[0].rect.left, s(16));
    EXPECT_EQ(buttons[1].rect.left, buttons[0].rect.right + s(8));
    EXPECT_EQ(buttons[2].rect.left, buttons[1].rect.right + s(8));
    EXPECT_LT(buttons[2].rect.right, buttons[3].rect.left);
    EXPECT_EQ(buttons[3].rect.right, client.cx - s(16));
    // Grown just enough: the widest element or the tightest row touches the
    // right margin, the row the bottom margin.
    if (client.cx > s(400)) {
      int widest = buttons[2].rect.right + s(8) + (buttons[3].rect.right - buttons[3].rect.left);
      for (const Control& label : labels) widest = std::max<int>(widest, label.rect.right);
      EXPECT_EQ(widest, client.cx - s(16)) << "grew wider than needed";
    }
    if (client.cy > s(210)) {
      EXPECT_EQ(buttons[3].rect.bottom, client.cy - s(16)) << "grew taller than needed";
    }

    // The title in the message font's face, 12 points, bold; the rest in
    // the message font itself.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                           GetDpiForWindow(hwnd)));
    const LOGFONTW title_font = font_of(labels[0].hwnd);
    EXPECT_STREQ(title_font.lfFaceName, metrics.lfMessageFont.lfFaceName);
    EXPECT_EQ(title_font.lfHeight, -MulDiv(12, GetDpiForWindow(hwnd), 72));
    EXPECT_GE(title_font.lfWeight, FW_BOLD);
    for (std::size_t i = 1; i < all.size(); ++i) {
      const LOGFONTW f = font_of(all[i].hwnd);
      EXPECT_STREQ(f.lfFaceName, metrics.lfMessageFont.lfFaceName) << all[i].text;
      EXPECT_EQ(f.lfHeight, metrics.lfMessageFont.lfHeight) << all[i].text;
      EXPECT_LT(f.lfWeight, FW_BOLD) << all[i].text;
    }
  }
}

// Moved to a monitor of another scale: fonts and layout follow the new DPI.
TEST_F(Win32Toolkit, StatusWindowFollowsADpiChange) {
  const std::string title = "Prueba de cambio de escala";
  auto window = tk_->create_status_window(status_texts(title, false), {});
  HWND hwnd = top_level(title);
  ASSERT_NE(hwnd, nullptr);
  const SIZE before = client_size(hwnd);
  const UINT dpi = GetDpiForWindow(hwnd) * 2;
  RECT suggested{};
  GetWindowRect(hwnd, &suggested);
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));

  const SIZE after = client_size(hwnd);
  EXPECT_GE(after.cx, MulDiv(400, dpi, 96));
  EXPECT_GE(after.cy, MulDiv(210, dpi, 96));
  EXPECT_GT(after.cx, before.cx);
  const auto all = controls_of(hwnd);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(font_of(all[0].hwnd).lfHeight, -MulDiv(12, dpi, 72));
  EXPECT_EQ(all[0].rect.left, MulDiv(16, dpi, 96));
  const auto buttons = of_class(all, L"Button");
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_EQ(buttons[3].rect.right, after.cx - MulDiv(16, dpi, 96));
  EXPECT_EQ(buttons[1].rect.left, buttons[0].rect.right + MulDiv(8, dpi, 96));
  for (const Control& b : buttons) EXPECT_GT(b.rect.right - b.rect.left, text_width(b)) << b.text;
}

TEST_F(Win32Toolkit, OpenButtonTakesItsLabelAndStateAndKeepsTheRowInPlace) {
  const std::string title = "Prueba del botón de abrir";
  auto window = tk_->create_status_window(status_texts(title, false), {});
  HWND hwnd = top_level(title);
  ASSERT_NE(hwnd, nullptr);
  struct Step {
    const char* label;
    bool enabled;
  };
  // A change of the state alone reaches the button as well.
  const Step steps[] = {{"Abrir en navegador", true},
                        {"Abrir en navegador", true},
                        {"Abrir en navegador", false},
                        {"Un texto bastante más largo que el anterior", true},
                        {"Preparando navegador…", false},
                        {"Preparando navegador…", true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    window->set_open_button(step.label, step.enabled);
    const auto buttons = of_class(controls_of(hwnd), L"Button");
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0].text, step.label);
    EXPECT_EQ(IsWindowEnabled(buttons[0].hwnd) != FALSE, step.enabled);
    EXPECT_GT(buttons[0].rect.right - buttons[0].rect.left, text_width(buttons[0]));
    EXPECT_EQ(buttons[1].rect.left, buttons[0].rect.right + px(hwnd, 8));
    EXPECT_EQ(buttons[2].rect.left, buttons[1].rect.right + px(hwnd, 8));
    EXPECT_LT(buttons[2].rect.right, buttons[3].rect.left);
    EXPECT_EQ(buttons[3].rect.right, client_size(hwnd).cx - px(hwnd, 16));
  }
}

// Runs this thread's messages for a while: the window paints.
void pump_for(int milliseconds) {
  const platform::Deadline until{std::chrono::milliseconds(milliseconds)};
  while (!until.passed()) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// The size is decided before the window shows, for both labels of the open
// button: nothing moves when the organism starts answering.
TEST_F(Win32Toolkit, StatusWindowKeepsItsSizeAndRowWhenTheOpenButtonGetsReady) {
  for (const bool reattached : {false, true}) {
    SCOPED_TRACE(reattached ? "reattached" : "plain");
    const std::string title = std::string("Prueba del tamaño fijo ") + (reattached ? "recuperado" : "");
    const StatusWindowTexts texts = status_texts(title, reattached);
    auto window = tk_->create_status_window(texts, {});
    HWND hwnd = top_level(title);
    ASSERT_NE(hwnd, nullptr);
    RECT before{};
    GetWindowRect(hwnd, &before);
    const auto row = of_class(controls_of(hwnd), L"Button");
    ASSERT_EQ(row.size(), 4u);

    window->set_open_button(texts.open_button_ready, true);
    RECT after{};
    GetWindowRect(hwnd, &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    const auto buttons = of_class(controls_of(hwnd), L"Button");
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0].text, texts.open_button_ready);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      SCOPED_TRACE(buttons[i].text);
      EXPECT_TRUE(EqualRect(&buttons[i].rect, &row[i].rect));
      EXPECT_GT(buttons[i].rect.right - buttons[i].rect.left, text_width(buttons[i])) << "label clipped";
    }
    // 400 px whenever the content fits in it.
    if (client_size(hwnd).cx > px(hwnd, 400)) {
      EXPECT_EQ(buttons[2].rect.right + px(hwnd, 8), buttons[3].rect.left) << "grew wider than needed";
    }
  }
}

// The pixels of `rect` (screen coordinates) as the screen shows them.
std::vector<COLORREF> screen_pixels(const RECT& rect) {
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  std::vector<COLORREF> pixels;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  if (BitBlt(memory, 0, 0, w, h, screen, rect.left, rect.top, SRCCOPY)) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels.push_back(GetPixel(memory, x, y));
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// What the user sees of the button row once the organism answers is what
// the window draws when it paints everything afresh: no control is left
// with the pixels of an earlier place or label.
TEST_F(Win32Toolkit, ReadyButtonRowOnScreenIsWhatAFullRepaintDraws) {
  const std::string title = "Prueba de la fila repintada";
  const StatusWindowTexts texts = status_texts(title, false);
  auto window = tk_->create_status_window(texts, {});
  HWND hwnd = top_level(title);
  ASSERT_NE(hwnd, nullptr);
  SetForegroundWindow(hwnd);
  pump_for(500);
  window->set_open_button(texts.open_button_ready, true);
  pump_for(500);

  // The row, from the left margin to the right one, a little above and below.
  const auto buttons = of_class(controls_of(hwnd), L"Button");
  ASSERT_EQ(buttons.size(), 4u);
  RECT row{0, buttons[0].rect.top - px(hwnd, 4), client_size(hwnd).cx, buttons[0].rect.bottom + px(hwnd, 4)};
  MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&row), 2);
  const std::vector<COLORREF> seen = screen_pixels(row);
  ASSERT_FALSE(seen.empty()) << "the screen could not be read";
  ASSERT_NE(std::count(seen.begin(), seen.end(), seen.front()), static_cast<std::ptrdiff_t>(seen.size()))
      << "the row shows nothing: the screen was not read";

  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  pump_for(500);
  const std::vector<COLORREF> repainted = screen_pixels(row);
  ASSERT_EQ(repainted.size(), seen.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) differ += seen[i] != repainted[i];
  EXPECT_EQ(differ, 0u) << "pixels of the button row changed when the window painted afresh";
}

// While the open button prepares the keyboard is on the window itself and
// no button wears the default frame: Enter and Space press nothing. Once
// ready the open button has the keyboard and the frame, and Enter opens;
// also after the window was minimised and restored.
TEST_F(Win32Toolkit, FocusIsOnNoButtonWhilePreparingAndOnTheOpenButtonOnceReady) {
  const std::string title = "Prueba del foco";
  std::vector<std::string> calls;
  StatusWindowHandlers handlers;
  handlers.open_ui = [&] { calls.push_back("open_ui"); };
  handlers.open_manual = [&] { calls.push_back("open_manual"); };
  handlers.restart = [&] { calls.push_back("restart"); };
  handlers.stop = [&] { calls.push_back("stop"); };
  auto window = tk_->create_status_window(status_texts(title, false), handlers);
  HWND hwnd = top_level(title);
  ASSERT_NE(hwnd, nullptr);
  const auto buttons = of_class(controls_of(hwnd), L"Button");
  ASSERT_EQ(buttons.size(), 4u);
  SetForegroundWindow(hwnd);
  const auto framed = [&] {
    std::vector<std::string> out;
    for (const Control& b : buttons)
      if ((GetWindowLongPtrW(b.hwnd, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
        out.push_back(without_mnemonic(text_of(b.hwnd)));
    return out;
  };
  // Keys go to whatever has the keyboard, through the loop as typed keys do.
  const auto press = [&](WPARAM key) {
    HWND target = GetFocus() ? GetFocus() : hwnd;
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_CHAR, key == VK_SPACE ? L' ' : L'\r', 1);
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
  };
  // One step each turn of the loop, a few turns apart, so that what the
  // last one posted has been handled.
  HWND focus_preparing = nullptr, focus_ready = nullptr, focus_restored = nullptr;
  std::vector<std::string> frames_preparing, frames_ready, calls_preparing, calls_ready;
  const std::vector<std::function<void()>> steps = {
      [&] {
        focus_preparing = GetFocus();
        frames_preparing = framed();
        press(VK_RETURN);
        press(VK_SPACE);
      },
      [&] {
        calls_preparing = calls;
        window->set_open_button("Abrir en navegador", true);
        focus_ready = GetFocus();
        frames_ready = framed();
        press(VK_RETURN);
      },
      [&] {
        calls_ready = calls;
        ShowWindow(hwnd, SW_MINIMIZE);
      },
      [&] { window->present(); },
      [&] {
        focus_restored = GetFocus();
        press(VK_RETURN);
      },
      [] {},
  };
  std::size_t next = 0;
  int turns = 0;
  run_until(*window, [&] {
    if (++turns % 5 != 0) return false;
    if (next < steps.size()) steps[next++]();
    return next == steps.size();
  });
  EXPECT_EQ(focus_preparing, hwnd) << "the keyboard is on a button while the window prepares";
  EXPECT_EQ(frames_preparing, std::vector<std::string>{});
  EXPECT_EQ(calls_preparing, std::vector<std::string>{});
  EXPECT_EQ(focus_ready, buttons[0].hwnd);
  EXPECT_EQ(frames_ready, std::vector<std::string>{"Abrir en navegador"});
  EXPECT_EQ(calls_ready, std::vector<std::string>{"open_ui"});
  EXPECT_EQ(focus_restored, buttons[0].hwnd);
  EXPECT_EQ(calls, (std::vector<std::string>{"open_ui", "open_ui"}));
}

TEST_F(Win32Toolkit, ButtonsAndCloseBoxCallTheirHandlersOnly) {
  const std::string title = "Prueba de los manejadores";
  int open = 0, manual = 0, restart = 0, stop = 0, close = 0;
  StatusWindowHandlers handlers;
  handlers.open_ui = [&] { ++open; };
  handlers.open_manual = [&] { ++manual; };
  // A failing handler ends itself only.
  handlers.restart = [&] {
    ++restart;
    throw std::runtime_error("falla");
  };
  handlers.stop = [&] { ++stop; };
  handlers.on_close = [&] { ++close; };
  auto window = tk_->create_status_window(status_texts(title, false), handlers);
  window->set_open_button("Abrir en navegador", true);
  HWND hwnd = top_level(title);
  ASSERT_NE(hwnd, nullptr);
  const auto buttons = of_class(controls_of(hwnd), L"Button");
  ASSERT_EQ(buttons.size(), 4u);

  struct Press {
    std::size_t button;
    std::vector<int> counts;  // open, manual, restart, stop, close afterwards
  };
  const Press presses[] = {{0, {1, 0, 0, 0, 0}},
                           {1, {1, 1, 0, 0, 0}},
                           {2, {1, 1, 1, 0, 0}},
                           {3, {1, 1, 1, 1, 0}}};
  for (const Press& p : presses) {
    SCOPED_TRACE(buttons[p.button].text);
    SendMessageW(buttons[p.button].hwnd, BM_CLICK, 0, 0);
    EXPECT_EQ((std::vector<int>{open, manual, restart, stop, close}), p.counts);
  }

  // The close box is the logic's: the window stays.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(close, 1);
  EXPECT_FALSE(window->closed());
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));

  window->hide();
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_FALSE(window->closed());

  // Gone with its owner, without a word to the handlers.
  window.reset();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(close, 1);
}

TEST_F(Win32Toolkit, CloseEndsTheLoopAndLaterClosesAndRunsDoNothing) {
  const std::string title = "Prueba de cierre";
  auto window = tk_->create_status_window(status_texts(title, false), {});
  HWND hwnd = top_level(title);
  ASSERT_NE(hwnd, nullptr);
  // Hidden windows are closed as well, as when the organism ends after the
  // close box.
  window->hide();
  tk_->after(10, [&] { window->close(); });
  tk_->run(*window);
  EXPECT_TRUE(window->closed());
  EXPECT_FALSE(IsWindow(hwnd));
  window->close();
  window->hide();
  EXPECT_TRUE(window->closed());
  tk_->run(*window);  // returns at once
}

TEST_F(Win32Toolkit, TimersFireOnceInTheLoopAndMayScheduleAgain) {
  auto window = tk_->create_status_window(status_texts("Prueba de temporizadores", false), {});
  int once = 0, immediate = 0, polls = 0;
  tk_->after(20, [&] { ++once; });
  tk_->after(0, [&] { ++immediate; });
  tk_->after(0, [] { throw std::runtime_error("falla"); });
  // The panel's poll: each run schedules the next.
  std::function<void()> poll = [&] {
    if (++polls < 3) tk_->after(5, poll);
  };
  tk_->after(5, poll);
  run_until(*window, [&] { return polls == 3 && once == 1; });
  EXPECT_EQ(once, 1);
  EXPECT_EQ(immediate, 1);
  EXPECT_EQ(polls, 3);
}

// ---- message boxes ----

// Finds the box titled `title` among this thread's windows.
HWND find_box(const std::wstring& title) {
  struct Search {
    std::wstring title;
    HWND found = nullptr;
  } search{title};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        if (class_of(hwnd) == L"#32770" && win32::widen(text_of(hwnd)) == s->title) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Answers the box titled `title` once it is up, from a timer that runs in
// the box's own loop: `answer` gets the box and presses its button.
void answer_box(Toolkit& tk, const std::string& title, std::function<void(HWND)> answer) {
  const platform::Deadline deadline(std::chrono::seconds(20));
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [&tk, title, answer, deadline, attempt] {
    HWND box = find_box(win32::widen(title));
    if (box && IsWindowVisible(box)) {
      answer(box);
      *attempt = nullptr;  // ends the cycle of the shared pointer
      return;
    }
    if (deadline.passed()) {
      ADD_FAILURE() << "no box titled " << title;
      if (box) PostMessageW(box, WM_CLOSE, 0, 0);
      *attempt = nullptr;
      return;
    }
    tk.after(20, [attempt] {
      if (*attempt) (*attempt)();
    });
  };
  tk.after(20, [attempt] { (*attempt)(); });
}

std::vector<std::string> button_texts(HWND box) {
  std::vector<std::string> out;
  for (const Control& c : of_class(controls_of(box), L"Button")) out.push_back(c.text);
  return out;
}

TEST_F(Win32Toolkit, MessageBoxesAnswerAndTheirOwner) {
  enum class Owner { none, open_window, closed_window };
  struct BoxCase {
    const char* name;
    BoxKind kind;
    Owner owner;
    int press;  // IDCANCEL: the close box
    bool expected;
    std::vector<std::string> buttons;
  };
  const BoxCase cases[] = {
      {"yes", BoxKind::yes_no, Owner::open_window, IDYES, true, {"Sí", "No"}},
      {"no", BoxKind::yes_no, Owner::none, IDNO, false, {"Sí", "No"}},
      {"close box of a question", BoxKind::yes_no, Owner::open_window, IDCANCEL, false, {"Sí", "No"}},
      {"information", BoxKind::information, Owner::closed_window, IDOK, true, {"Aceptar"}},
      {"warning closed", BoxKind::warning, Owner::open_window, IDCANCEL, true, {"Aceptar"}},
      {"error", BoxKind::error, Owner::none, IDOK, true, {"Aceptar"}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string title = std::string("Caja ") + c.name;
    std::unique_ptr<StatusWindow> window;
    HWND window_hwnd = nullptr;
    if (c.owner != Owner::none) {
      const std::string window_title = title + " (dueña)";
      window = tk_->create_status_window(status_texts(window_title, false), {});
      window_hwnd = top_level(window_title);
      ASSERT_NE(window_hwnd, nullptr);
      if (c.owner == Owner::closed_window) window->close();
    }
    HWND owner_seen = reinterpret_cast<HWND>(-1);
    std::vector<std::string> buttons_seen;
    answer_box(*tk_, title, [&](HWND box) {
      owner_seen = GetWindow(box, GW_OWNER);
      buttons_seen = button_texts(box);
      if (c.press == IDCANCEL)
        PostMessageW(box, WM_CLOSE, 0, 0);
      else
        PostMessageW(box, TDM_CLICK_BUTTON, static_cast<WPARAM>(c.press), 0);
    });
    EXPECT_EQ(tk_->message_box(c.kind, title, "¿Texto de la caja?\n\nCon dos líneas.", window.get()),
              c.expected);
    EXPECT_EQ(owner_seen, c.owner == Owner::open_window ? window_hwnd : nullptr);
    // A task dialog draws its buttons itself on Windows; Wine's are windows
    // whose labels can be read.
    if (under_wine()) {
      EXPECT_EQ(buttons_seen, c.buttons);
    }
  }
}

TEST_F(Win32Toolkit, ErrorBoxHasAHiddenOwnerThatIsGoneAfterwardsAndSitsMidScreen) {
  const std::string title = "Caja de error sin ventana";
  HWND owner = nullptr;
  bool owner_visible = true;
  POINT offset{-1, -1};  // of the box's centre from the work area's centre
  answer_box(*tk_, title, [&](HWND box) {
    owner = GetWindow(box, GW_OWNER);
    owner_visible = owner && IsWindowVisible(owner);
    RECT r{};
    GetWindowRect(box, &r);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
    offset = {(r.left + r.right) / 2 - (monitor.rcWork.left + monitor.rcWork.right) / 2,
              (r.top + r.bottom) / 2 - (monitor.rcWork.top + monitor.rcWork.bottom) / 2};
    PostMessageW(box, TDM_CLICK_BUTTON, IDOK, 0);
  });
  tk_->error_box_with_hidden_owner(title, "No se pudo preparar la configuración:\nfalla");
  ASSERT_NE(owner, nullptr);
  EXPECT_FALSE(owner_visible);
  EXPECT_FALSE(IsWindow(owner));
  // In the middle of the screen, not at the hidden owner's place.
  EXPECT_LE(std::abs(offset.x), 2);
  EXPECT_LE(std::abs(offset.y), 2);
}

// ---- the whole panel ----

// The panel over an organism that takes a while to stop: every box it
// shows stays until answered, even 2 s later, nothing closes the window
// under it, and the window keeps taking messages while the panel waits.
TEST_F(Win32Toolkit, PanelBoxesStayUntilAnsweredAndTheWindowLivesThroughWaits) {
  if (!under_wine()) GTEST_SKIP() << "the boxes' texts are read as Wine shows them";
  const auto status_window = [] { return top_level(panel_texts::kWindowTitle); };
  test_support::PanelDriver driver;
  driver.boxes = [] {
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM lp) -> BOOL {
          if (class_of(hwnd) == L"#32770" && text_of(hwnd) == panel_texts::kBoxTitle && IsWindowVisible(hwnd))
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(hwnd);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    std::vector<test_support::PanelDriver::Box> boxes;
    for (HWND box : found) {
      // Wine's task dialog shows its text in a label of its own.
      std::string text;
      for (const Control& c : of_class(controls_of(box), L"Static"))
        if (text.empty() && !c.text.empty()) text = c.text;
      boxes.push_back({box, text});
    }
    return boxes;
  };
  driver.answer = [](const test_support::PanelDriver::Box& box, bool yes) {
    HWND hwnd = static_cast<HWND>(const_cast<void*>(box.id));
    const auto labels = button_texts(hwnd);
    const bool question = std::find(labels.begin(), labels.end(), "No") != labels.end();
    PostMessageW(hwnd, TDM_CLICK_BUTTON, question ? (yes ? IDYES : IDNO) : IDOK, 0);
  };
  driver.press = [&](const std::string& label) {
    HWND hwnd = status_window();
    if (!hwnd) return;
    for (const Control& c : of_class(controls_of(hwnd), L"Button"))
      if (c.text == label) PostMessageW(c.hwnd, BM_CLICK, 0, 0);
  };
  driver.window_exists = [&] { return status_window() != nullptr; };
  driver.close_window = [&] {
    if (HWND hwnd = status_window()) DestroyWindow(hwnd);
  };
  for (const test_support::PanelCase& c : test_support::panel_cases()) {
    SCOPED_TRACE(c.name);
    const test_support::PanelOutcome out = test_support::play_panel_scenario(*tk_, driver, c.scenario);
    EXPECT_EQ(out.faults, std::vector<std::string>{});
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.stops, 1);
    EXPECT_LT(out.longest_stall, c.scenario.stop_seconds - 1.0)
        << "the window took no messages for that long";
  }
}


// ---- the notification icon ----

// The icon's hidden window.
HWND notify_window() { return FindWindowW(gui::win32::kNotifyIconClass, nullptr); }

// Whether the shell holds the icon kept under `owner`: changing nothing of
// an icon it does not hold fails.
bool shell_has_icon(HWND owner) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = owner;
  nid.uID = gui::win32::NotifyIcon::kId;
  return Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
}

void take_icon_away(HWND owner) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = owner;
  nid.uID = gui::win32::NotifyIcon::kId;
  Shell_NotifyIconW(NIM_DELETE, &nid);
}

// Wine's own notification area on a desktop that has none (a plain X
// server): a small window of its explorer.exe, shown while it holds icons.
HWND wine_tray() { return FindWindowW(nullptr, L"Wine System Tray"); }

// A click on the first icon of Wine's area, as the mouse makes it: each
// icon there is a small window of its own, which tells the icon's owner in
// the shell's words.
void click_tray_icon(UINT down, UINT up) {
  HWND tray = wine_tray();
  const int middle = GetSystemMetrics(SM_CXSMICON) / 2;
  HWND icon = tray ? ChildWindowFromPointEx(tray, POINT{middle, middle}, CWP_SKIPINVISIBLE) : nullptr;
  if (!icon || icon == tray) {
    ADD_FAILURE() << "no icon in Wine's notification area";
    return;
  }
  const LPARAM at = MAKELPARAM(4, 4);
  PostMessageW(icon, WM_MOUSEMOVE, 0, at);
  PostMessageW(icon, down, MK_LBUTTON, at);
  PostMessageW(icon, up, 0, at);
}

// Runs this thread's messages until `done` holds, for 20 s at most.
bool pump_until(const std::function<bool()>& done) {
  const platform::Deadline deadline(std::chrono::seconds(20));
  while (!done()) {
    if (deadline.passed()) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

// The open popup menu of this thread, or null.
HWND open_menu() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM lp) -> BOOL {
        if (class_of(hwnd) == L"#32768" && IsWindowVisible(hwnd)) {
          *reinterpret_cast<HWND*>(lp) = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The menu as it shows: a line per entry ("-" for a separator), marked
// "[gris]" when disabled, "[x]" when checked, "[*]" for the default one.
std::vector<std::string> menu_lines(HMENU menu) {
  std::vector<std::string> lines;
  const int count = GetMenuItemCount(menu);
  const UINT default_item = GetMenuDefaultItem(menu, TRUE, 0);
  for (int i = 0; i < count; ++i) {
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    if (state & MF_SEPARATOR) {
      lines.push_back("-");
      continue;
    }
    wchar_t label[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), label, 128, MF_BYPOSITION);
    std::string line = win32::narrow(label);
    if (state & MF_GRAYED) line += " [gris]";
    if (state & MF_CHECKED) line += " [x]";
    if (static_cast<UINT>(i) == default_item) line += " [*]";
    lines.push_back(line);
  }
  return lines;
}

// Once the menu is up (its own loop runs the toolkit's timers), reads its
// lines into `lines` and types `keys` into it.
void when_menu_opens(Toolkit& tk, std::vector<std::string>& lines, std::vector<WPARAM> keys) {
  const platform::Deadline deadline(std::chrono::seconds(20));
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [&tk, &lines, keys, deadline, attempt] {
    HWND menu = open_menu();
    if (!menu) {
      if (deadline.passed()) {
        ADD_FAILURE() << "no menu";
        *attempt = nullptr;
        return;
      }
      tk.after(20, [attempt] {
        if (*attempt) (*attempt)();
      });
      return;
    }
    lines = menu_lines(reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0)));
    for (WPARAM key : keys) {
      PostMessageW(menu, WM_KEYDOWN, key, 1);
      PostMessageW(menu, WM_KEYUP, key, 0xC0000001);
    }
    *attempt = nullptr;
  };
  tk.after(20, [attempt] { (*attempt)(); });
}

struct IconCounts {
  int activate = 0, opening = 0;
  std::vector<std::string> chosen;
  bool under_menu = false;
};

// The icon as the panel makes it, every callback counted in `counts`.
NotificationIconOptions icon_options(IconCounts& counts) {
  NotificationIconOptions options;
  options.title = "ZOREL";
  options.tooltip = "ZOREL — preparándose…";
  const std::pair<IconItem, const char*> entries[] = {
      {IconItem::show_panel, "Mostrar panel"},
      {IconItem::open_ui, "Abrir en navegador"},
      {IconItem::view_log, "Ver registro"},
      {IconItem::manual, "Manual"},
      {IconItem::autostart, "Iniciar al entrar en la sesión"},
      {IconItem::restart, "Reiniciar"},
      {IconItem::stop, "Detener ZOREL"}};
  for (const auto& [item, label] : entries) {
    IconMenuEntry entry;
    entry.item = item;
    entry.label = label;
    entry.enabled = item != IconItem::open_ui;
    if (item == IconItem::autostart) entry.checked = false;
    entry.separator_before = item == IconItem::autostart || item == IconItem::restart;
    entry.handler = [&counts, label = std::string(label)] {
      if (open_menu()) counts.under_menu = true;
      counts.chosen.push_back(label);
    };
    options.menu.push_back(std::move(entry));
  }
  options.activate = [&counts] { ++counts.activate; };
  options.menu_opening = [&counts] { ++counts.opening; };
  return options;
}

// The icon is the shell's from the moment it is made until its object goes
// or the session ends, under a window that hears broadcasts.
TEST_F(Win32Toolkit, NotificationIconIsThereUntilItsObjectGoesOrTheSessionEnds) {
  for (const bool session_ends : {false, true}) {
    SCOPED_TRACE(session_ends ? "the session ends" : "the object goes");
    IconCounts counts;
    auto icon = tk_->create_notification_icon(icon_options(counts));
    ASSERT_NE(icon, nullptr);
    HWND owner = notify_window();
    ASSERT_NE(owner, nullptr);
    // Top-level and hidden: a message-only window never hears that the
    // taskbar was made anew.
    EXPECT_EQ(GetAncestor(owner, GA_PARENT), GetDesktopWindow());
    EXPECT_FALSE(IsWindowVisible(owner));
    EXPECT_TRUE(shell_has_icon(owner));
    EXPECT_TRUE(icon->shown());
    if (under_wine()) {
      EXPECT_TRUE(wine_tray() && IsWindowVisible(wine_tray())) << "Wine's area does not show the icon";
    }
    icon->set_tooltip("ZOREL — en marcha en http://localhost:9100/");
    EXPECT_TRUE(shell_has_icon(owner));

    if (session_ends) {
      EXPECT_NE(SendMessageW(owner, WM_QUERYENDSESSION, 0, 0), 0) << "the window held the session up";
      SendMessageW(owner, WM_ENDSESSION, TRUE, 0);
      EXPECT_FALSE(shell_has_icon(owner));
      EXPECT_FALSE(icon->shown());
    }
    icon.reset();
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_FALSE(shell_has_icon(owner));
    if (under_wine()) {
      EXPECT_TRUE(pump_until([] { return !wine_tray() || !IsWindowVisible(wine_tray()); }))
          << "Wine's area still shows an icon";
    }
  }
}

TEST_F(Win32Toolkit, NotificationIconClicksActivateAndItsMenuRunsTheChosenEntry) {
  if (!under_wine()) GTEST_SKIP() << "the clicks are made on Wine's own notification area";
  IconCounts counts;
  NotificationIconOptions options = icon_options(counts);
  std::unique_ptr<NotificationIcon> icon;
  // The panel reads the logon switch afresh as the menu opens: the menu
  // shows what it found.
  options.menu_opening = [&] {
    ++counts.opening;
    icon->set_item_checked(IconItem::autostart, true);
  };
  icon = tk_->create_notification_icon(std::move(options));
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(wine_tray(), nullptr);
  HWND owner = notify_window();

  // A left click, and Enter on the icon.
  click_tray_icon(WM_LBUTTONDOWN, WM_LBUTTONUP);
  EXPECT_TRUE(pump_until([&] { return counts.activate == 1; })) << "a left click did not activate";
  PostMessageW(owner, gui::win32::NotifyIcon::kCallbackMessage, MAKEWPARAM(8, 8),
               MAKELPARAM(NIN_KEYSELECT, gui::win32::NotifyIcon::kId));
  EXPECT_TRUE(pump_until([&] { return counts.activate == 2; })) << "Enter did not activate";
  EXPECT_EQ(counts.opening, 0);
  EXPECT_TRUE(counts.chosen.empty());

  // A right click: the menu in its order, the third entry chosen with the
  // keyboard.
  std::vector<std::string> lines;
  when_menu_opens(*tk_, lines, {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN});
  click_tray_icon(WM_RBUTTONDOWN, WM_RBUTTONUP);
  EXPECT_TRUE(pump_until([&] { return !counts.chosen.empty(); })) << "no entry ran";
  const std::vector<std::string> expected = {"Mostrar panel [*]",
                                             "Abrir en navegador [gris]",
                                             "Ver registro",
                                             "Manual",
                                             "-",
                                             "Iniciar al entrar en la sesión [x]",
                                             "-",
                                             "Reiniciar",
                                             "Detener ZOREL"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(counts.chosen, std::vector<std::string>{"Ver registro"});
  EXPECT_FALSE(counts.under_menu) << "the entry ran while its menu was still open";
  EXPECT_EQ(counts.opening, 1);
  EXPECT_EQ(counts.activate, 2);

  // Once the page answers; closed with Escape, the menu runs nothing.
  icon->set_item_enabled(IconItem::open_ui, true);
  lines.clear();
  when_menu_opens(*tk_, lines, {VK_ESCAPE});
  click_tray_icon(WM_RBUTTONDOWN, WM_RBUTTONUP);
  EXPECT_TRUE(pump_until([&] { return counts.opening == 2 && !lines.empty() && !open_menu(); }));
  ASSERT_EQ(lines.size(), expected.size());
  EXPECT_EQ(lines[1], "Abrir en navegador");
  EXPECT_EQ(counts.chosen.size(), 1u);

  // A stop under way: the panel leaves only itself to ask for, and the
  // menu shows exactly that.
  for (IconItem item : {IconItem::open_ui, IconItem::view_log, IconItem::manual, IconItem::autostart,
                        IconItem::restart, IconItem::stop})
    icon->set_item_enabled(item, false);
  icon->set_state(IconState::stopping);
  lines.clear();
  when_menu_opens(*tk_, lines, {VK_ESCAPE});
  click_tray_icon(WM_RBUTTONDOWN, WM_RBUTTONUP);
  EXPECT_TRUE(pump_until([&] { return counts.opening == 3 && !lines.empty() && !open_menu(); }));
  const std::vector<std::string> stopping = {"Mostrar panel [*]",
                                             "Abrir en navegador [gris]",
                                             "Ver registro [gris]",
                                             "Manual [gris]",
                                             "-",
                                             "Iniciar al entrar en la sesión [gris] [x]",
                                             "-",
                                             "Reiniciar [gris]",
                                             "Detener ZOREL [gris]"};
  EXPECT_EQ(lines, stopping);
}

// Explorer restarted: its new taskbar knows no icon until each program adds
// its own again, as every one of them is told.
TEST_F(Win32Toolkit, NotificationIconComesBackWhenTheTaskbarIsMadeAnew) {
  IconCounts counts;
  auto icon = tk_->create_notification_icon(icon_options(counts));
  ASSERT_NE(icon, nullptr);
  HWND owner = notify_window();
  ASSERT_TRUE(shell_has_icon(owner));
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  const auto broadcast = [&] {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, taskbar_created, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
  };

  take_icon_away(owner);
  ASSERT_FALSE(shell_has_icon(owner));
  broadcast();
  EXPECT_TRUE(pump_until([&] { return shell_has_icon(owner); })) << "the icon did not come back";
  EXPECT_TRUE(icon->shown());
  // A broadcast while the shell still holds the icon leaves one icon.
  broadcast();
  EXPECT_TRUE(pump_until([&] { return shell_has_icon(owner); }));
  take_icon_away(owner);
  EXPECT_FALSE(shell_has_icon(owner)) << "the icon was there twice";

  // Back again, it still speaks the shell's newer language: a click is a
  // selection, not a bare mouse message.
  broadcast();
  EXPECT_TRUE(pump_until([&] { return shell_has_icon(owner); }));
  if (under_wine()) {
    click_tray_icon(WM_LBUTTONDOWN, WM_LBUTTONUP);
    EXPECT_TRUE(pump_until([&] { return counts.activate == 1; })) << "a left click did not activate";
  }
}

// The pixels an icon draws at `size` on white.
std::vector<COLORREF> icon_pixels(HICON icon, int size) {
  std::vector<COLORREF> pixels;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all{0, 0, size, size};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawIconEx(memory, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) pixels.push_back(GetPixel(memory, x, y));
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// The state's mark in the corner of the product's picture, in the state's
// own colour, the rest of the picture as it was.
TEST_F(Win32Toolkit, IconStateMarkIsDrawnOverTheProductsPicture) {
  constexpr int kSize = 32;
  gui::win32::IconHandle plain;
  plain.reset(gui::win32::load_product_icon(kSize));
  ASSERT_NE(plain.h, nullptr);
  const std::vector<COLORREF> before = icon_pixels(plain.h, kSize);
  const struct {
    IconState state;
    COLORREF colour;
  } cases[] = {{IconState::starting, RGB(0xF2, 0xB1, 0x00)}, {IconState::running, RGB(0x2E, 0xA0, 0x43)},
               {IconState::stopping, RGB(0xE8, 0x6A, 0x0A)}, {IconState::stopped, RGB(0x80, 0x80, 0x80)},
               {IconState::failed, RGB(0xD9, 0x30, 0x25)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    gui::win32::IconHandle marked;
    marked.reset(gui::win32::with_state_badge(plain.h, c.state));
    ASSERT_NE(marked.h, nullptr);
    const std::vector<COLORREF> after = icon_pixels(marked.h, kSize);
    EXPECT_EQ(after[24 * kSize + 24], c.colour);
    // The upper left, far from the mark, is untouched.
    for (int y = 0; y < kSize / 2; ++y)
      for (int x = 0; x < kSize / 2; ++x) EXPECT_EQ(after[y * kSize + x], before[y * kSize + x]) << x << "," << y;
  }
}

int icon_width(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return 0;
  BITMAP bm{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return bm.bmWidth;
}

// The product's icon in the title bar and the taskbar, at the window's DPI.
void expect_product_icons(HWND hwnd) {
  const UINT dpi = GetDpiForWindow(hwnd);
  const struct {
    WPARAM which;
    int metric;
  } kinds[] = {{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.which == ICON_BIG ? "big" : "small");
    auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, kind.which, 0));
    ASSERT_NE(icon, nullptr);
    const int size = GetSystemMetricsForDpi(kind.metric, dpi);
    EXPECT_EQ(icon_width(icon), size);
    HICON product = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ZOREL_ICON_ID), IMAGE_ICON, size, size, 0));
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(icon_pixels(icon, size), icon_pixels(product, size)) << "not the product's icon";
    DestroyIcon(product);
  }
}

TEST_F(Win32Toolkit, WindowsShowTheProductIconAlsoAfterADpiChange) {
  const std::string status_title = "Prueba del icono de la ventana";
  auto status = tk_->create_status_window(status_texts(status_title, false), {});
  HWND hwnd = top_level(status_title);
  ASSERT_NE(hwnd, nullptr);
  {
    SCOPED_TRACE("status window");
    expect_product_icons(hwnd);
  }
  const std::string wizard_title = "Prueba del icono del asistente";
  auto wizard = tk_->create_wizard_window(wizard_texts(wizard_title), {});
  ASSERT_NE(top_level(wizard_title), nullptr);
  {
    SCOPED_TRACE("wizard");
    expect_product_icons(top_level(wizard_title));
  }
  const UINT dpi = GetDpiForWindow(hwnd) * 2;
  RECT suggested{};
  GetWindowRect(hwnd, &suggested);
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  auto small_icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
  EXPECT_EQ(icon_width(small_icon), GetSystemMetricsForDpi(SM_CXSMICON, dpi));
}

// ---- the first-run wizard ----

TEST_F(Win32Toolkit, WizardLaysOutOneColumn) {
  const std::string title = "Prueba del asistente";
  const WizardWindowTexts texts = wizard_texts(title);
  auto window = tk_->create_wizard_window(texts, {});
  HWND hwnd = top_level(title);
  ASSERT_NE(hwnd, nullptr);
  const auto s = [&](int v) { return px(hwnd, v); };
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  const SIZE client = client_size(hwnd);
  EXPECT_EQ(client.cx, s(420));
  EXPECT_EQ(client.cy, s(280));

  const auto all = controls_of(hwnd);
  ASSERT_EQ(all.size(), 7u);
  const std::wstring classes[] = {L"Static", L"Edit", L"Static", L"ComboBox", L"Static", L"ComboBox", L"Button"};
  const std::string texts_shown[] = {texts.name_label, texts.name_initial, texts.gender_label, "",
                                     texts.tone_label, "", texts.button};
  const int space_above[] = {0, 0, 10, 0, 10, 0, 16};
  int y = s(16);
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lstrcmpiW(all[i].cls.c_str(), classes[i].c_str()), 0) << win32::narrow(all[i].cls);
    if (!texts_shown[i].empty()) {
      EXPECT_EQ(all[i].text, texts_shown[i]);
    }
    EXPECT_EQ(all[i].rect.left, s(16));
    EXPECT_EQ(all[i].rect.top, y + s(space_above[i]));
    y = all[i].rect.bottom;
    if (all[i].cls == L"Static") {
      EXPECT_GE(all[i].rect.right - all[i].rect.left, text_width(all[i]));
    }
  }
  EXPECT_LE(y, client.cy - s(16));

  // The entry, both lists and the button share the column's width, which
  // holds every label and 24 average characters in the entry.
  const int column = all[1].rect.right - all[1].rect.left;
  for (std::size_t i : {3u, 5u, 6u}) EXPECT_EQ(all[i].rect.right - all[i].rect.left, column) << i;
  for (std::size_t i : {0u, 2u, 4u}) EXPECT_LE(all[i].rect.right - all[i].rect.left, column) << i;
  TEXTMETRICW tm{};
  HDC dc = GetDC(all[1].hwnd);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(all[1].hwnd, WM_GETFONT, 0, 0)));
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(all[1].hwnd, dc);
  RECT entry_text{};
  SendMessageW(all[1].hwnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&entry_text));
  EXPECT_GE(entry_text.right - entry_text.left, 24 * tm.tmAveCharWidth);

  // Read-only lists with their items in order and the initial choice.
  struct ListCase {
    std::size_t control;
    std::vector<std::string> items;
    std::string initial;
  };
  for (const ListCase& list : {ListCase{3, texts.genders, "masculino"}, ListCase{5, texts.tones, "blanco"}}) {
    SCOPED_TRACE(list.initial);
    HWND combo = all[list.control].hwnd;
    EXPECT_EQ(GetWindowLongPtrW(combo, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
    std::vector<std::string> items;
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t item[64] = {};
      SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
      items.push_back(win32::narrow(item));
    }
    EXPECT_EQ(items, list.items);
  }
  EXPECT_EQ(window->name_text(), "Animalito");
  EXPECT_EQ(window->gender_value(), "masculino");
  EXPECT_EQ(window->tone_value(), "blanco");
}

TEST_F(Win32Toolkit, WizardGivesTheAnswersAlsoAfterItClosed) {
  const std::string title = "Prueba de respuestas";
  int ok = 0, closes = 0;
  std::unique_ptr<WizardWindow> window;
  WizardWindowHandlers handlers;
  handlers.on_ok = [&] {
    ++ok;
    window->close();
  };
  handlers.on_close = [&] { ++closes; };
  window = tk_->create_wizard_window(wizard_texts(title), handlers);
  HWND hwnd = top_level(title);
  ASSERT_NE(hwnd, nullptr);
  const auto all = controls_of(hwnd);
  ASSERT_EQ(all.size(), 7u);
  SetWindowTextW(all[1].hwnd, L"\u00d1and\u00fa con un nombre largo");
  SendMessageW(all[3].hwnd, CB_SETCURSEL, 1, 0);
  SendMessageW(all[5].hwnd, CB_SETCURSEL, 4, 0);

  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(window->closed());

  tk_->after(0, [&] { SendMessageW(all[6].hwnd, BM_CLICK, 0, 0); });
  tk_->run(*window);
  EXPECT_EQ(ok, 1);
  EXPECT_TRUE(window->closed());
  // Set whole, a name keeps its first 14 characters.
  EXPECT_EQ(window->name_text(), "Ñandú con un n");
  EXPECT_EQ(window->gender_value(), "femenino");
  EXPECT_EQ(window->tone_value(), "cafe");
}

// The accessible name the system gives a control, as a screen reader reads
// it; empty when there is none.
std::string accessible_name(HWND control) {
  using FromWindow = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
  HMODULE oleacc = LoadLibraryW(L"oleacc.dll");
  FromWindow from_window = nullptr;
  if (oleacc) from_window = reinterpret_cast<FromWindow>(reinterpret_cast<void (*)()>(
                  GetProcAddress(oleacc, "AccessibleObjectFromWindow")));
  std::string name;
  IAccessible* accessible = nullptr;
  if (from_window && SUCCEEDED(from_window(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                           reinterpret_cast<void**>(&accessible))) && accessible) {
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    if (accessible->get_accName(self, &text) == S_OK && text) name = win32::narrow(text);
    if (text) SysFreeString(text);
    accessible->Release();
  }
  return name;
}

// The wizard's labels name their fields and give them access keys; the name
// takes 14 characters, counted as characters, and refuses the 15th.
TEST_F(Win32Toolkit, WizardNameTakesFourteenCharactersAndItsFieldsAreNamedByTheirLabels) {
  const std::string title = "Prueba de los nombres";
  const WizardWindowTexts texts = wizard_texts(title);
  auto window = tk_->create_wizard_window(texts, {});
  HWND hwnd = top_level(title);
  ASSERT_NE(hwnd, nullptr);
  const auto all = controls_of(hwnd);
  ASSERT_EQ(all.size(), 7u);

  // Each label right before its field, in the order Tab follows; its text
  // marks its first letter.
  const std::pair<std::size_t, const std::string*> rows[] = {
      {0, &texts.name_label}, {2, &texts.gender_label}, {4, &texts.tone_label}};
  for (const auto& [at, label] : rows) {
    SCOPED_TRACE(*label);
    EXPECT_EQ(text_of(all[at].hwnd), "&" + *label);
    EXPECT_EQ(GetNextDlgTabItem(hwnd, all[at].hwnd, FALSE), all[at + 1].hwnd);
    CoInitialize(nullptr);
    const std::string name = accessible_name(all[at + 1].hwnd);
    CoUninitialize();
    // Wine names a field by its own text instead; Windows by the label.
    if (!under_wine()) {
      EXPECT_EQ(name, *label);
    }
  }
  EXPECT_EQ(text_of(all[6].hwnd), "&" + texts.button);

  const struct {
    const char* name;
    const wchar_t* start;
    const wchar_t* typed;
    std::string result;
  } typing[] = {
      {"the 15th typed", L"\u00d1and\u00faGigante12", L"3", "ÑandúGigante12"},
      {"the 14th typed", L"\u00d1and\u00faGigante1", L"2", "ÑandúGigante12"},
      {"a paste cut", L"Pelusa", L"Gigante del Norte", "PelusaGigante "},
      {"outside the basic plane", L"Gato\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
       L"\U0001F431\U0001F431", "Gato😀😀😀😀😀😀😀😀🐱🐱"},
      {"and the one after", L"Gato\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F431\U0001F431",
       L"\U0001F431", "Gato😀😀😀😀😀😀😀😀🐱🐱"},
  };
  for (const auto& t : typing) {
    SCOPED_TRACE(t.name);
    SetWindowTextW(all[1].hwnd, t.start);
    const int end = GetWindowTextLengthW(all[1].hwnd);
    SendMessageW(all[1].hwnd, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(all[1].hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(t.typed));
    EXPECT_EQ(window->name_text(), t.result);
  }
}

TEST_F(Win32Toolkit, WizardKeysTabMovesAndEnterAcceptsNothing) {
  struct KeyCase {
    const char* name;
    std::size_t focus;  // the control that has the focus
    WPARAM key;
    std::size_t focus_after;
    // Pressed with Alt: the key of a label's or the button's access key.
    bool alt = false;
  };
  const KeyCase cases[] = {
      {"Tab from the entry", 1, VK_TAB, 3},
      {"Tab from the first list", 3, VK_TAB, 5},
      {"Enter in the entry", 1, VK_RETURN, 1},
      {"Enter on the button", 6, VK_RETURN, 6},
      {"Alt+G to the gender", 1, 'g', 3, true},
      {"Alt+T to the tone", 1, 't', 5, true},
      {"Alt+N back to the name", 5, 'n', 1, true},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string title = std::string("Prueba del teclado: ") + c.name;
    int ok = 0;
    WizardWindowHandlers handlers;
    handlers.on_ok = [&] { ++ok; };
    auto window = tk_->create_wizard_window(wizard_texts(title), handlers);
    HWND hwnd = top_level(title);
    ASSERT_NE(hwnd, nullptr);
    const auto all = controls_of(hwnd);
    ASSERT_EQ(all.size(), 7u);
    SetFocus(all[c.focus].hwnd);
    ASSERT_EQ(GetFocus(), all[c.focus].hwnd);
    // Posted like a real key press, so that it goes through the loop; timers
    // fire only once the queue is empty, so the check sees its effect.
    if (c.alt) {
      PostMessageW(all[c.focus].hwnd, WM_SYSCHAR, c.key, 0x20000001);
    } else {
      PostMessageW(all[c.focus].hwnd, WM_KEYDOWN, c.key, 1);
      PostMessageW(all[c.focus].hwnd, WM_KEYUP, c.key, 0xC0000001);
    }
    HWND focus_after = nullptr;
    run_until(*window, [&] {
      focus_after = GetFocus();
      return true;
    });
    EXPECT_EQ(focus_after, all[c.focus_after].hwnd);
    EXPECT_EQ(ok, 0);
  }
}

// Not a test: shows every window and box for a while, for screenshots
// (run with --gtest_also_run_disabled_tests; ZOREL_GUI_LOOK_MS sets how long).
TEST_F(Win32Toolkit, DISABLED_Look) {
  const char* ms_text = std::getenv("ZOREL_GUI_LOOK_MS");
  const int ms = ms_text ? std::atoi(ms_text) : 3000;
  const auto show_for = [&](Window& window) {
    tk_->after(ms, [&] { window.close(); });
    tk_->run(window);
  };
  for (bool reattached : {false, true}) {
    auto w = tk_->create_status_window(status_texts("ZOREL Desktop", reattached), {});
    show_for(*w);
  }
  StatusWindowTexts long_log = status_texts("ZOREL Desktop", true);
  long_log.log = "Log: C:\\Users\\María José Fernández\\AppData\\Local\\ZOREL\\estado\\registros\\zorel.log";
  auto longer = tk_->create_status_window(long_log, {});
  show_for(*longer);
  auto ready = tk_->create_status_window(status_texts("ZOREL Desktop", false), {});
  ready->set_open_button(panel_texts::kOpenReady, true);
  show_for(*ready);
  auto wizard = tk_->create_wizard_window(wizard_texts("ZOREL — Primer arranque"), {});
  show_for(*wizard);
  auto owner = tk_->create_status_window(status_texts("ZOREL Desktop", false), {});
  const std::pair<BoxKind, std::string> boxes[] = {
      {BoxKind::yes_no, test_support::kSampleStopQuestion},
      {BoxKind::information, panel_texts::kStopped},
      {BoxKind::warning, std::string(test_support::kSampleUnexpectedEnd) + "C:\\Users\\usuario\\zorel.log"},
  };
  for (const auto& [kind, text] : boxes) {
    answer_box(*tk_, "ZOREL", [&](HWND box) {
      tk_->after(ms, [box] { PostMessageW(box, WM_CLOSE, 0, 0); });
    });
    tk_->message_box(kind, panel_texts::kBoxTitle, text, owner.get());
  }
  answer_box(*tk_, "ZOREL", [&](HWND box) { tk_->after(ms, [box] { PostMessageW(box, WM_CLOSE, 0, 0); }); });
  tk_->error_box_with_hidden_owner("ZOREL", "No se pudo preparar la configuración:\nAcceso denegado.");
}

}  // namespace
}  // namespace zorel::gui

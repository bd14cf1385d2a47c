#include "gui/win32/status_window.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "gui/look.h"
#include "gui/win32/form.h"
#include "platform/win32_internal.h"

namespace zorel::gui::win32 {
namespace {


enum : int { kOpenId = 101, kManualId, kRestartId, kStopId };

constexpr int kButtonPadding = 6;

class Win32StatusWindow final : public FormWindow<StatusWindow> {
 public:
  Win32StatusWindow(const StatusWindowTexts& texts, StatusWindowHandlers handlers)
      : handlers_(std::move(handlers)),
        open_labels_{platform::win32::widen(with_mnemonic(texts.open_button)),
                     platform::win32::widen(with_mnemonic(texts.open_button_ready))} {
    create_window(texts.window_title);
    constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;
    constexpr DWORD kWrapping = kLabel | SS_EDITCONTROL;
    constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
    // The address and the log's path are for copying: read-only fields
    // drawn as labels, which the mouse selects and Ctrl+C copies, left out
    // of the Tab order.
    constexpr DWORD kCopyable = ES_LEFT | ES_READONLY;
    title_ = add_control(L"STATIC", texts.title, kLabel, -1);
    address_ = add_control(L"EDIT", texts.address, kCopyable | ES_AUTOHSCROLL, -1);
    hint_ = add_control(L"STATIC", texts.hint, kWrapping, -1);
    if (texts.reattach_note) reattach_ = add_control(L"STATIC", *texts.reattach_note, kWrapping, -1);
    log_ = add_control(L"EDIT", texts.log, kCopyable | ES_MULTILINE, -1);

    open_ = add_control(L"BUTTON", with_mnemonic(texts.open_button), kButton | WS_DISABLED, kOpenId);
    manual_ = add_control(L"BUTTON", with_mnemonic(texts.manual_button), kButton, kManualId);
    restart_ = add_control(L"BUTTON", with_mnemonic(texts.restart_button), kButton, kRestartId);
    stop_ = add_control(L"BUTTON", with_mnemonic(texts.stop_button), kButton, kStopId);
    set_title_label(title_);
    layout(nullptr);
    show();
  }

  void present() override {
    if (!hwnd()) return;
    ShowWindow(hwnd(), IsIconic(hwnd()) ? SW_RESTORE : SW_SHOW);
    // A box the window owns and the user has not answered comes to the
    // front with it: it is what takes the keyboard.
    HWND front = GetLastActivePopup(hwnd());
    SetForegroundWindow(front && IsWindowVisible(front) ? front : hwnd());
  }

  void set_open_button(const std::string& label, bool enabled) override {
    if (!hwnd()) return;
    const std::wstring text = platform::win32::widen(with_mnemonic(label));
    // The panel makes the button ready again at every poll that finds the
    // organism: an unchanged button is neither set nor repainted.
    if (window_text(open_) == text && (IsWindowEnabled(open_) != FALSE) == enabled) return;
    const bool was_enabled = IsWindowEnabled(open_) != FALSE;
    SetWindowTextW(open_, text.c_str());
    EnableWindow(open_, enabled ? TRUE : FALSE);
    if (enabled != was_enabled) {
      // Ready, it is the default button, which Enter presses, with its
      // frame; and it takes the keyboard unless the user put it elsewhere.
      SendMessageW(open_, BM_SETSTYLE, enabled ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
      // An inactive window gets it as it is activated (initial_focus).
      if (enabled && GetActiveWindow() == hwnd() && GetFocus() == hwnd()) SetFocus(open_);
    }
    // The button was made wide enough for both of its labels: nothing moves.
    if (std::find(std::begin(open_labels_), std::end(open_labels_), text) == std::end(open_labels_)) {
      open_labels_[1] = text;
      layout(nullptr);
    }
    RedrawWindow(open_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
  }

  void set_address(const std::string& address) override {
    if (!hwnd()) return;
    SetWindowTextW(address_, platform::win32::widen(address).c_str());
    // Measured again: the window's width comes from wider lines than this.
    layout(nullptr);
  }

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

  // While the open button prepares, no button: Enter or Space must not
  // open the manual.
  HWND initial_focus() override { return IsWindowEnabled(open_) ? open_ : nullptr; }

  void layout(const RECT* position) override {
    const int margin = px(look::kStatusMargin);
    const int gap = px(look::kButtonGap);
    // The copyable fields' text starts where a label's does; a new font
    // (a DPI change) gives them the font's margins again.
    for (HWND copyable : {address_, log_}) SendMessageW(copyable, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    // Compact buttons: little room beside the label, the same font.
    const int padding = px(kButtonPadding);
    // As wide as the wider of its two labels, so that the row never moves.
    const SIZE preparing = button_size(hwnd(), open_labels_[0], font(), padding, px(look::kButtonHeight));
    const SIZE ready = button_size(hwnd(), open_labels_[1], font(), padding, px(look::kButtonHeight));
    const SIZE open{std::max(preparing.cx, ready.cx), std::max(preparing.cy, ready.cy)};
    const SIZE manual = button_size(hwnd(), manual_, font(), padding, px(look::kButtonHeight));
    const SIZE restart = button_size(hwnd(), restart_, font(), padding, px(look::kButtonHeight));
    const SIZE stop = button_size(hwnd(), stop_, font(), padding, px(look::kButtonHeight));
    const int row_height = std::max({open.cy, manual.cy, restart.cy, stop.cy});
    // Where the row of four would pass the screen the window opens on (a
    // small screen at a high scale), the buttons break into two rows: the
    // open and the manual above, the restart and the stop below.
    const bool one_row = open.cx + gap + manual.cx + gap + restart.cx + gap + stop.cx + 2 * margin +
                             window_size_for_client(hwnd(), 0, 0, dpi()).cx <=
                         work_area_width(position);
    const int row_width = one_row ? open.cx + gap + manual.cx + gap + restart.cx + gap + stop.cx
                                  : std::max(open.cx + gap + manual.cx, restart.cx + gap + stop.cx);
    const int rows_height = one_row ? row_height : 2 * row_height + gap;

    // The long labels break their lines at the width of the content, which
    // the row or the title may have made wider than the window's own.
    int width = std::max<int>(px(look::kStatusWidth) - 2 * margin, row_width);  // of the content area
    int wrap = 0;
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
    place_label(address_, font(), false, px(look::kAddressAbove), 0);
    wrap = std::max(px(look::kWrapWidth), width);
    place_label(hint_, font(), true, px(look::kHintAbove), px(look::kHintBelow));
    place_label(reattach_, font(), true, 0, px(look::kReattachBelow));
    place_label(log_, font(), true, 0, px(look::kLogBelow));

    y += rows_height;

    // Text is never clipped: where it does not fit the window grows just
    // enough (the user still cannot resize it).
    const int client_w = std::max(px(look::kStatusWidth), width + 2 * margin);
    const int client_h = std::max(px(look::kStatusHeight), y + margin);
    const int content_w = client_w - 2 * margin;
    // The row at the foot, with the same margin below as on every other
    // side: what the labels leave over goes above it.
    const int row_y = client_h - margin - rows_height;

    const auto put = [](HWND child, int x, int top, int w, int h) { MoveWindow(child, x, top, w, h, FALSE); };
    for (const Placed& label : labels) put(label.hwnd, margin, label.y, label.w, label.h);
    int x = margin;
    put(open_, x, row_y, open.cx, row_height);
    x += open.cx + gap;
    put(manual_, x, row_y, manual.cx, row_height);
    x += manual.cx + gap;
    const int lower_y = one_row ? row_y : row_y + row_height + gap;
    put(restart_, one_row ? x : margin, lower_y, restart.cx, row_height);
    put(stop_, margin + content_w - stop.cx, lower_y, stop.cx, row_height);
    set_client_size(client_w, client_h, position);
    repaint_all(hwnd());
  }

  // The width the window may take on its monitor, less the taskbar: the
  // one it is on, or the one a move to another monitor takes it to.
  int work_area_width(const RECT* position) const {
    HMONITOR monitor = position ? MonitorFromRect(position, MONITOR_DEFAULTTONEAREST)
                                : MonitorFromWindow(hwnd(), MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return INT_MAX / 2;
    return info.rcWork.right - info.rcWork.left;
  }

  StatusWindowHandlers handlers_;
  // Preparing, then ready, with their shortcut marks.
  std::wstring open_labels_[2];
  HWND title_ = nullptr, address_ = nullptr, hint_ = nullptr, reattach_ = nullptr, log_ = nullptr;
  HWND open_ = nullptr, manual_ = nullptr, restart_ = nullptr, stop_ = nullptr;
};

}  // namespace

std::unique_ptr<StatusWindow> make_status_window(const StatusWindowTexts& texts, StatusWindowHandlers handlers) {
  return std::make_unique<Win32StatusWindow>(texts, std::move(handlers));
}

}  // namespace zorel::gui::win32

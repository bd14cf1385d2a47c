#include "gui/win32/wizard_window.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gui/look.h"
#include "gui/win32/form.h"
#include "platform/text.h"
#include "platform/win32_internal.h"

namespace zorel::gui::win32 {
namespace {

enum : int { kNameId = 201, kGenderId, kToneId, kAcceptId };

// Returns the chosen entry as narrow text, or an empty string when nothing is selected or the list
// reports an error.
std::string selected_text(HWND combo) {
  const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return {};
  const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) return {};
  // CB_GETLBTEXT also writes a terminating null, which its returned length leaves out. A
  // 7-character entry needs a buffer of 8, then trimmed back to 7.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied =
      SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied == CB_ERR ? 0 : static_cast<std::size_t>(copied));
  return platform::win32::narrow(text);
}

class Win32WizardWindow final : public FormWindow<WizardWindow> {
 public:
  Win32WizardWindow(const WizardWindowTexts& texts, WizardWindowHandlers handlers)
      : handlers_(std::move(handlers)) {
    create_window(texts.window_title);
    // Each label comes just before its field: the system names the field
    // after it (what a screen reader says), and the label's access key,
    // Alt and its first letter, moves to the field.
    constexpr DWORD kLabel = SS_LEFT;
    constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
    name_label_ = add_control(L"STATIC", with_mnemonic(texts.name_label), kLabel, -1);
    name_ = add_control(L"EDIT", texts.name_initial, ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP, kNameId,
                        WS_EX_CLIENTEDGE);
    name_max_ = texts.name_max_chars;
    limit_name();
    gender_label_ = add_control(L"STATIC", with_mnemonic(texts.gender_label), kLabel, -1);
    gender_ = add_control(L"COMBOBOX", "", kList, kGenderId);
    tone_label_ = add_control(L"STATIC", with_mnemonic(texts.tone_label), kLabel, -1);
    tone_ = add_control(L"COMBOBOX", "", kList, kToneId);
    accept_ = add_control(L"BUTTON", with_mnemonic(texts.button), BS_PUSHBUTTON | WS_TABSTOP, kAcceptId);
    fill(gender_, texts.genders, texts.gender_initial);
    fill(tone_, texts.tones, texts.tone_initial);
    layout(nullptr);
    show();
  }

  // A null hwnd() means the window is gone, so the value saved by on_destroy is returned instead.
  std::string name_text() const override { return hwnd() ? platform::win32::narrow(window_text(name_)) : name_value_; }
  std::string gender_value() const override { return hwnd() ? selected_text(gender_) : gender_value_; }
  std::string tone_value() const override { return hwnd() ? selected_text(tone_) : tone_value_; }


 private:
  // Without a match for the initial value the list stays unselected and reads back as empty; with
  // duplicates, the last match wins.
  static void fill(HWND combo, const std::vector<std::string>& items, const std::string& initial) {
    for (const std::string& item : items) {
      const std::wstring text = platform::win32::widen(item);
      const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      if (item == initial) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
  }

  void on_command(int id) override {
    // Only reports the press; nothing here closes the window or checks the answers.
    if (id == kAcceptId) call(handlers_.on_ok);
  }

  void on_close() override { call(handlers_.on_close); }

  void on_notification(int id, int code) override {
    if (id == kNameId && code == EN_CHANGE) limit_name();
  }

  // The edit control's own limit counts UTF-16 units, which would take only
  // 7 characters beyond the basic plane: the limit in characters is kept
  // here instead, as each change arrives. What an edit puts in keeps only
  // the characters that fit, so typing a 15th does nothing.
  void limit_name() {
    const std::wstring now = window_text(name_);
    if (name_max_ == 0 || now == name_shown_) {
      name_shown_ = now;
      return;
    }
    const std::u32string before = text::decode_utf8(platform::win32::narrow(name_shown_));
    const std::u32string after = text::decode_utf8(platform::win32::narrow(now));
    if (after.size() <= name_max_) {
      name_shown_ = now;
      return;
    }
    DWORD caret_after = 0;
    SendMessageW(name_, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&caret_after));
    const std::size_t caret_chars =
        text::decode_utf8(platform::win32::narrow(now.substr(0, std::min<std::size_t>(caret_after, now.size())))).size();
    const text::LimitedEdit kept = text::limit_edit(before, after, name_max_, caret_chars);
    name_shown_ = platform::win32::widen(text::encode_utf8(kept.text));
    // Its own change comes back here and finds the text as it should be.
    SetWindowTextW(name_, name_shown_.c_str());
    const auto caret = static_cast<WPARAM>(
        platform::win32::widen(text::encode_utf8(std::u32string_view(kept.text).substr(0, kept.caret))).size());
    SendMessageW(name_, EM_SETSEL, caret, static_cast<LPARAM>(caret));
    MessageBeep(MB_OK);
  }

  // The answers outlive the controls: the logic may read them once the
  // window is gone.
  void on_destroy() override {
    name_value_ = platform::win32::narrow(window_text(name_));
    gender_value_ = selected_text(gender_);
    tone_value_ = selected_text(tone_);
  }

  void layout(const RECT* position) override {
    const int margin = px(look::kWizardMargin);
    const TEXTMETRICW tm = text_metrics(hwnd(), font());
    const int edge = metric(SM_CXEDGE, dpi());

    const LRESULT margins = SendMessageW(name_, EM_GETMARGINS, 0, 0);
    const int entry_w = look::kNameChars * tm.tmAveCharWidth + LOWORD(margins) + HIWORD(margins) + 2 * edge + px(2);
    const int entry_h = std::max<int>(px(look::kButtonHeight), tm.tmHeight + px(7));
    const int list_w = look::kListChars * tm.tmAveCharWidth + metric(SM_CXVSCROLL, dpi()) + 2 * edge + px(6);
    const SIZE button = button_size(hwnd(), accept_, font(), px(10), px(look::kButtonHeight));
    const SIZE labels[] = {measure(hwnd(), font(), window_text(name_label_), 0, /*mnemonic=*/true),
                           measure(hwnd(), font(), window_text(gender_label_), 0, /*mnemonic=*/true),
                           measure(hwnd(), font(), window_text(tone_label_), 0, /*mnemonic=*/true)};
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
    y += entry_h + px(look::kNameBelow);
    MoveWindow(gender_label_, x, y, labels[1].cx, labels[1].cy, FALSE);
    y += labels[1].cy;
    MoveWindow(gender_, x, y, column, list_height(gender_), FALSE);
    y += field_height(gender_) + px(look::kGenderBelow);
    MoveWindow(tone_label_, x, y, labels[2].cx, labels[2].cy, FALSE);
    y += labels[2].cy;
    MoveWindow(tone_, x, y, column, list_height(tone_), FALSE);
    y += field_height(tone_) + px(look::kToneBelow);
    MoveWindow(accept_, x, y, column, button.cy, FALSE);
    y += button.cy;

    const int client_w = std::max(px(look::kWizardWidth), column + 2 * margin);
    const int client_h = std::max(px(look::kWizardHeight), y + margin);
    set_client_size(client_w, client_h, position);
    repaint_all(hwnd());
  }

  WizardWindowHandlers handlers_;
  HWND name_label_ = nullptr, name_ = nullptr, gender_label_ = nullptr, gender_ = nullptr;
  HWND tone_label_ = nullptr, tone_ = nullptr, accept_ = nullptr;
  std::string name_value_, gender_value_, tone_value_;
  // The most characters the name takes (0: no limit), and the name as last
  // accepted.
  std::size_t name_max_ = 0;
  std::wstring name_shown_;
};

}  // namespace

std::unique_ptr<WizardWindow> make_wizard_window(const WizardWindowTexts& texts, WizardWindowHandlers handlers) {
  return std::make_unique<Win32WizardWindow>(texts, std::move(handlers));
}

}  // namespace zorel::gui::win32

#include "gui/win32/message_box.h"

#include <string>

#include "gui/look.h"
#include "gui/win32/form.h"
#include "platform/win32_internal.h"

namespace zorel::gui::win32 {
namespace {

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

const std::wstring kAccept = platform::win32::widen(look::kAccept);
const std::wstring kYes = platform::win32::widen(look::kYes);
const std::wstring kNo = platform::win32::widen(look::kNo);

// The plain message box labels its buttons in the system's language; they
// are renamed as it opens, before anyone sees them.
thread_local HHOOK relabel_hook = nullptr;

LRESULT CALLBACK relabel_buttons(int code, WPARAM wp, LPARAM lp) {
  HHOOK hook = relabel_hook;
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wp);
    SetDlgItemTextW(box, IDOK, kAccept.c_str());
    SetDlgItemTextW(box, IDYES, kYes.c_str());
    SetDlgItemTextW(box, IDNO, kNo.c_str());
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

}  // namespace

bool show_box(BoxKind kind, const std::string& title, const std::string& text, HWND owner) {
  const std::wstring wtitle = platform::win32::widen(title);
  const std::wstring wtext = platform::win32::widen(text);
  TaskDialogIndirectFn task_dialog = task_dialog_function();
  if (!task_dialog) return plain_message_box(kind, wtitle, wtext, owner);

  // Buttons of our own, so that they read the same in every language.
  const TASKDIALOG_BUTTON accept[] = {{IDOK, kAccept.c_str()}};
  const TASKDIALOG_BUTTON yes_no[] = {{IDYES, kYes.c_str()}, {IDNO, kNo.c_str()}};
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

}  // namespace zorel::gui::win32

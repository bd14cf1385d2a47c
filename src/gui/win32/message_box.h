// Message boxes on Win32: task dialogs with our own Spanish buttons, or the
// plain message box where task dialogs are missing.
#ifndef ZOREL_GUI_WIN32_MESSAGE_BOX_H_
#define ZOREL_GUI_WIN32_MESSAGE_BOX_H_

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <string>

#include "gui/toolkit.h"

namespace zorel::gui::win32 {

/// A modal box over `owner` (none when null); true for yes, or once a box
/// of another kind was closed. Throws std::runtime_error when it cannot show.
bool show_box(BoxKind kind, const std::string& title, const std::string& text, HWND owner);

}  // namespace zorel::gui::win32

#endif  // ZOREL_GUI_WIN32_MESSAGE_BOX_H_

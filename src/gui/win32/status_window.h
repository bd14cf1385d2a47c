// The status window on Win32.
#ifndef ZOREL_GUI_WIN32_STATUS_WINDOW_H_
#define ZOREL_GUI_WIN32_STATUS_WINDOW_H_

#include <memory>

#include "gui/toolkit.h"

namespace zorel::gui::win32 {

/// Builds and shows it; throws std::runtime_error on failure.
std::unique_ptr<StatusWindow> make_status_window(const StatusWindowTexts& texts, StatusWindowHandlers handlers);

}  // namespace zorel::gui::win32

#endif  // ZOREL_GUI_WIN32_STATUS_WINDOW_H_

// The first-run wizard on Win32.
#ifndef ZOREL_GUI_WIN32_WIZARD_WINDOW_H_
#define ZOREL_GUI_WIN32_WIZARD_WINDOW_H_

#include <memory>

#include "gui/toolkit.h"

namespace zorel::gui::win32 {

/// Builds and shows it; throws std::runtime_error on failure.
std::unique_ptr<WizardWindow> make_wizard_window(const WizardWindowTexts& texts, WizardWindowHandlers handlers);

}  // namespace zorel::gui::win32

#endif  // ZOREL_GUI_WIN32_WIZARD_WINDOW_H_

// The desktop GUI toolkit, loaded only when a window is needed.
#ifndef ZOREL_GUI_TOOLKIT_H_
#define ZOREL_GUI_TOOLKIT_H_

#include <string_view>

namespace zorel::gui {

/// Whether a window toolkit can be loaded and initialised here.
bool toolkit_available();

/// Shows a modal error box titled `title`, owned by a hidden window made for
/// it, and waits until the user closes it. False when no box could be shown.
bool show_fatal_box(std::string_view title, std::string_view message);

}  // namespace zorel::gui

#endif  // ZOREL_GUI_TOOLKIT_H_

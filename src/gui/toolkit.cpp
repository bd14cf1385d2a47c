#include "gui/toolkit.h"

namespace zorel::gui {

// No window toolkit is built into the launcher yet: every caller takes its
// console fallback.
bool toolkit_available() { return false; }

bool show_fatal_box(std::string_view, std::string_view) { return false; }

}  // namespace zorel::gui

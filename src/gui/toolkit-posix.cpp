#include "gui/toolkit.h"

namespace zorel::gui {

// Until the GTK backend is built in, every caller takes its fallback.
Toolkit* toolkit() { return nullptr; }

}  // namespace zorel::gui

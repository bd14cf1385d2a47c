#include "gui/toolkit.h"

namespace zorel::gui {

// Until a backend is built in, every caller takes its fallback.
Toolkit* toolkit() { return nullptr; }

}  // namespace zorel::gui

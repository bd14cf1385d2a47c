// The GTK 3 backend of the desktop GUI. It is built as the module
// zorel-gtk.so beside the launcher, so that only starts that show a window
// pay for loading GTK; gui::toolkit() loads it and calls the one function it
// exports (gui/gtk/module.h).
#ifndef ZOREL_GUI_GTK_GTK_TOOLKIT_H_
#define ZOREL_GUI_GTK_GTK_TOOLKIT_H_

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "gui/toolkit.h"

namespace zorel::gui::gtk {

/// A toolkit over an already initialised GTK.
std::unique_ptr<Toolkit> make_toolkit();

/// The GTK window behind a window that this toolkit built; null for any
/// other window and once the window is closed.
GtkWindow* native_window(Window& window);

/// The product's picture at each size that title bars, window lists and
/// trays pick from, smallest first (16 to 64 px, 8-bit RGBA). Made once, on
/// the first call, from pixels the module is built with.
const std::vector<GdkPixbuf*>& product_pictures();

}  // namespace zorel::gui::gtk

#endif  // ZOREL_GUI_GTK_GTK_TOOLKIT_H_

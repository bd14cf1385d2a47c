// The product's icon, as built into the executable's resources.
#ifndef ZOREL_GUI_WIN32_PRODUCT_ICON_H_
#define ZOREL_GUI_WIN32_PRODUCT_ICON_H_

// clang-format off
#include <windows.h>
// clang-format on

#include "gui/toolkit.h"

namespace zorel::gui::win32 {

/// The icon at `size` x `size` pixels, drawn from the nearest larger size
/// the resource holds; null when it cannot be loaded. The caller destroys it.
HICON load_product_icon(int size);

/// The icon at the size the shell shows small (notification area, title
/// bars) or large icons for the system's DPI; null when it cannot be loaded.
/// The caller destroys it.
HICON load_product_icon_metric(bool small_size);

/// A new icon: `icon` with the mark of `state` in its corner
/// (gui/state_badge.h); null when it cannot be drawn. `icon` stays the
/// caller's.
HICON with_state_badge(HICON icon, IconState state);

/// Holds an icon and destroys it.
struct IconHandle {
  HICON h = nullptr;
  IconHandle() = default;
  IconHandle(const IconHandle&) = delete;
  IconHandle& operator=(const IconHandle&) = delete;
  ~IconHandle() { reset(nullptr); }
  void reset(HICON icon) {
    if (h) DestroyIcon(h);
    h = icon;
  }
};

}  // namespace zorel::gui::win32

#endif  // ZOREL_GUI_WIN32_PRODUCT_ICON_H_

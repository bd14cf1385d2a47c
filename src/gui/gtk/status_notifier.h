// The notification-area icon on Linux desktops: a StatusNotifierItem with
// its menu as a com.canonical.dbusmenu, spoken over the session bus with
// GDBus. The desktop's tray (its StatusNotifierWatcher) shows it; where no
// watcher runs there is no icon, and nothing else changes.
#ifndef ZOREL_GUI_GTK_STATUS_NOTIFIER_H_
#define ZOREL_GUI_GTK_STATUS_NOTIFIER_H_

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <vector>

#include "gui/toolkit.h"

namespace zorel::gui::gtk {

/// The icon on a connection of its own to the session bus, drawn from
/// `pictures`, one per size (none: then the theme's generic application
/// icon).
/// Null when there is no session bus to connect to; the bus is never
/// started for it. The icon leaves the tray when the object is destroyed,
/// as its connection closes, and with the process.
std::unique_ptr<NotificationIcon> make_status_notifier(NotificationIconOptions options,
                                                      const std::vector<GdkPixbuf*>& pictures);

}  // namespace zorel::gui::gtk

#endif  // ZOREL_GUI_GTK_STATUS_NOTIFIER_H_

// What passes between the launcher and its GTK module, zorel-gtk.so.
//
// The launcher and the module each carry a private copy of the C++ runtime
// (both link it statically, so that a start without a window never loads the
// shared one). Objects of the standard library may pass between them, since
// both copies are the same library built by the same compiler and every
// allocation ends in the C library's malloc; an exception may not: each copy
// keeps its own account of the exceptions in flight. So every call below
// catches what it raises and reports a failure as text, and the launcher
// wraps all it hands in (handlers, timer callbacks, the work of a wait) so
// that nothing it throws reaches the module.
#ifndef ZOREL_GUI_GTK_MODULE_H_
#define ZOREL_GUI_GTK_MODULE_H_

#include <functional>
#include <string>

#include "gui/toolkit.h"

namespace zorel::gui {

// Toolkit's operations, none of which throws: a failure leaves its text in
// `failure` (left empty on success). The windows and the notification icon
// it makes are the module's own, and none of their operations throws
// either.
class ModuleToolkit {
 public:
  virtual bool message_box(BoxKind kind, const std::string& title, const std::string& text,
                           Window* owner, std::string& failure) noexcept = 0;
  virtual void error_box_with_hidden_owner(const std::string& title, const std::string& text,
                                           std::string& failure) noexcept = 0;
  /// Null on failure; the caller owns the window.
  virtual StatusWindow* create_status_window(const StatusWindowTexts& texts, StatusWindowHandlers handlers,
                                             std::string& failure) noexcept = 0;
  virtual WizardWindow* create_wizard_window(const WizardWindowTexts& texts, WizardWindowHandlers handlers,
                                             std::string& failure) noexcept = 0;
  /// Null where there is no notification area; never fails otherwise.
  virtual NotificationIcon* create_notification_icon(NotificationIconOptions options) noexcept = 0;
  virtual void after(int milliseconds, std::function<void()> callback, std::string& failure) noexcept = 0;
  /// Safe from any thread.
  virtual void post(std::function<void()> callback) noexcept = 0;
  virtual void run(Window& window) noexcept = 0;
  /// `work` must not throw.
  virtual void wait_painting(const std::function<void()>& work, std::string& failure) noexcept = 0;

 protected:
  ~ModuleToolkit() = default;
};

}  // namespace zorel::gui

/// Initialises GTK and gives the module's toolkit, which lives as long as
/// the process; null when GTK cannot initialise (no display reachable).
/// Called on the thread that runs the windows.
extern "C" zorel::gui::ModuleToolkit* zorel_gtk_toolkit_create() noexcept;

#endif  // ZOREL_GUI_GTK_MODULE_H_

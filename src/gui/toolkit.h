// The desktop GUI: one small toolkit-neutral interface with a backend per
// system (GTK 3 on Linux, loaded from a module beside the launcher only when a
// window is needed; Win32 on Windows). The panel, the first-run wizard and the
// fatal report are written once against it.
//
// Everything here runs on the launcher's main thread: building windows, the
// event loop, timers and every handler. A handler blocks the window while it
// runs. Backends call handlers and timer callbacks directly and never let an
// exception of theirs cross into the toolkit: callers wrap what may throw.
#ifndef ZOREL_GUI_TOOLKIT_H_
#define ZOREL_GUI_TOOLKIT_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorel::gui {

enum class BoxKind { information, warning, error, yes_no };

class Window {
 public:
  virtual ~Window() = default;
  /// Hides the window; it keeps existing and its timers go on.
  virtual void hide() = 0;
  /// Destroys the window, which ends the event loop running for it. No
  /// effect once closed.
  virtual void close() = 0;
  virtual bool closed() const = 0;
};

// The status window: "ZOREL Desktop", 400 x 210, four labels (five when
// reattached) and the row of four buttons.
struct StatusWindowTexts {
  std::string window_title;
  std::string title;                        // 12 points, bold
  std::string address;
  std::string hint;                         // wraps at 360 px
  std::optional<std::string> reattach_note; // wraps at 360 px
  std::string log;                          // wraps at 360 px
  std::string open_button;                  // shown disabled at first
  /// The open button's label once the organism answers. The window is sized
  /// from the start for the wider of the two, so it keeps its size.
  std::string open_button_ready;
  std::string manual_button, restart_button, stop_button;
};

struct StatusWindowHandlers {
  std::function<void()> open_ui, open_manual, restart, stop;
  /// The close box: the window is not closed by the toolkit.
  std::function<void()> on_close;
};

class StatusWindow : public Window {
 public:
  /// `label` is one of the two open-button labels of the texts; another
  /// one lays the window out afresh.
  virtual void set_open_button(const std::string& label, bool enabled) = 0;
  /// The organism's address anew: its engine moved to another port while
  /// the window prepared. The window keeps its size.
  virtual void set_address(const std::string& address) = 0;
  /// Shows the window again if it is hidden and brings it to the front of
  /// the desktop, above the other programs' windows. No effect once closed.
  virtual void present() = 0;
};

// The icon in the notification area (the tray beside the clock) that keeps
// the status window within reach while it runs, shown or hidden.
//
// How a backend keeps it:
// - Toolkit::create_notification_icon() is called once, just after the
//   status window is built, and gives null when this desktop has no
//   notification area the backend can reach at all; it never throws. A
//   failure after that (the area goes away, a call to it fails) is no
//   failure of the icon's: shown() then says false.
// - The icon is in the notification area while the object lives, and taken
//   away when the object is destroyed (also when the process ends: the
//   system must not keep a dead icon). Where the area itself can come back
//   (the Windows taskbar restarting, a Linux tray appearing later), the
//   icon comes back with it.
// - `activate` runs on a left click on Windows and on Activate on Linux.
//   The menu (a right click) shows `menu` in its order; choosing an
//   enabled entry runs its handler. A check entry does not change its own
//   mark: the handler does, through set_item_checked().
// - Every callback runs on the GUI thread, as a button's click does, also
//   while a modal box or a painting wait is under way; exceptions never
//   cross into the toolkit. The panel drops clicks that come while one of
//   its handlers runs, exactly as it does for its buttons.
// - The setters only record the change and show it; the panel calls them
//   only when something changed.
enum class IconItem { show_panel, open_ui, view_log, manual, autostart, restart, stop };

/// What the icon's picture says about the organism: a small mark drawn
/// over the product's picture (gui/state_badge.h).
enum class IconState { starting, running, stopping, stopped, failed };

struct IconMenuEntry {
  IconItem item;
  std::string label;
  bool enabled = true;
  /// Set for an entry with a check mark, holding whether it is checked;
  /// empty for a plain entry.
  std::optional<bool> checked;
  /// A line above this entry, which starts a group of its own.
  bool separator_before = false;
  std::function<void()> handler;
};

struct NotificationIconOptions {
  /// The application's name as the system lists it ("ZOREL").
  std::string title;
  /// The text shown when the pointer rests on the icon.
  std::string tooltip;
  IconState state = IconState::starting;
  std::vector<IconMenuEntry> menu;
  std::function<void()> activate;
  /// Called just before the menu opens, when the system says so; may be
  /// empty. The panel reads afresh there what can change behind its back.
  std::function<void()> menu_opening;
};

class NotificationIcon {
 public:
  /// Takes the icon away.
  virtual ~NotificationIcon() = default;
  /// Whether the system shows the icon now.
  virtual bool shown() const = 0;
  virtual void set_tooltip(const std::string& text) = 0;
  virtual void set_state(IconState state) = 0;
  virtual void set_item_enabled(IconItem item, bool enabled) = 0;
  virtual void set_item_checked(IconItem item, bool checked) = 0;
};

// The first-run wizard: 420 x 280, one column of seven rows.
struct WizardWindowTexts {
  std::string window_title;
  std::string name_label;
  std::string name_initial;
  /// The most characters (code points) the name field takes; 0 for no
  /// limit.
  std::size_t name_max_chars = 0;
  std::string gender_label;
  std::vector<std::string> genders;
  std::string gender_initial;
  std::string tone_label;
  std::vector<std::string> tones;
  std::string tone_initial;
  std::string button;
};

struct WizardWindowHandlers {
  std::function<void()> on_ok;
  /// The close box: the window is not closed by the toolkit.
  std::function<void()> on_close;
};

class WizardWindow : public Window {
 public:
  virtual std::string name_text() const = 0;
  virtual std::string gender_value() const = 0;
  virtual std::string tone_value() const = 0;
};

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  /// A modal box titled `title` over `owner` (none when null, or when the
  /// owner is closed). For yes_no, true means the user answered yes; the
  /// other kinds give true once the box was closed. Throws
  /// std::runtime_error when no box could be shown.
  virtual bool message_box(BoxKind kind, const std::string& title, const std::string& text,
                           Window* owner) = 0;
  /// A modal error box owned by an invisible window made for it, hidden
  /// before the box shows and destroyed after it closes. Throws
  /// std::runtime_error when it could not be shown.
  virtual void error_box_with_hidden_owner(const std::string& title, const std::string& text) = 0;

  /// Build and show a window. Throw std::runtime_error on failure.
  virtual std::unique_ptr<StatusWindow> create_status_window(const StatusWindowTexts& texts,
                                                             StatusWindowHandlers handlers) = 0;
  virtual std::unique_ptr<WizardWindow> create_wizard_window(const WizardWindowTexts& texts,
                                                             WizardWindowHandlers handlers) = 0;
  /// The notification-area icon (see NotificationIcon); null when this
  /// desktop has none. Never throws.
  virtual std::unique_ptr<NotificationIcon> create_notification_icon(NotificationIconOptions options) = 0;

  /// Calls `callback` once on the GUI thread `milliseconds` from now, while
  /// an event loop runs. Throws std::runtime_error when it cannot.
  virtual void after(int milliseconds, std::function<void()> callback) = 0;
  /// Calls `callback` once on the GUI thread as soon as the event loop (or
  /// a modal box's own) comes round to it. Unlike everything else here it
  /// may be called from any thread: it is how another thread hands work to
  /// the windows. Never throws; a callback that cannot be handed over is
  /// dropped.
  virtual void post(std::function<void()> callback) noexcept = 0;
  /// Runs the event loop until `window` is closed.
  virtual void run(Window& window) = 0;
  /// Runs `work` on a thread of its own while this thread goes on with the
  /// event loop, so that the windows keep painting through a long wait;
  /// returns once `work` has, and throws what it threw. Clicks and timers
  /// are delivered meanwhile as always: what runs then must see that a wait
  /// is under way and leave it alone.
  virtual void wait_painting(const std::function<void()>& work) = 0;
};

/// The system's toolkit, loaded and initialised on first use; null when it
/// cannot be loaded (no module or library, no display, no desktop). The
/// answer is kept for the life of the process.
Toolkit* toolkit();

}  // namespace zorel::gui

#endif  // ZOREL_GUI_TOOLKIT_H_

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
};

// The first-run wizard: 420 x 280, one column of seven rows.
struct WizardWindowTexts {
  std::string window_title;
  std::string name_label;
  std::string name_initial;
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

  /// Calls `callback` once on the GUI thread `milliseconds` from now, while
  /// an event loop runs. Throws std::runtime_error when it cannot.
  virtual void after(int milliseconds, std::function<void()> callback) = 0;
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

/// Starts loading the system's toolkit on a thread of its own, for a start
/// that is going to show a window: what can be done ahead is done while the
/// start goes on, and toolkit() then finishes on the calling thread. No
/// effect where the toolkit would not load (no display) or needs no loading.
void preload_toolkit();
/// Waits for a loading that preload_toolkit() started. The loading reads
/// the process environment (so do the libraries it loads), which must not
/// change meanwhile: call this before setting or removing any variable.
void finish_preload();

}  // namespace zorel::gui

#endif  // ZOREL_GUI_TOOLKIT_H_

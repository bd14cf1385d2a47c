// A virtual X display with a window manager, for the tests that look at the
// launcher's real windows: they find a window by its title, read its size,
// type into it, press its close box and take screenshots.
#ifndef ZOREL_TESTS_SUPPORT_VIRTUAL_DISPLAY_H_
#define ZOREL_TESTS_SUPPORT_VIRTUAL_DISPLAY_H_

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorel::test_support {

class VirtualDisplay {
 public:
  /// Starts Xvfb (1024 x 768) and openbox on a free display number. When a
  /// tool is missing, nothing starts and missing() names it; when the tools
  /// are there but the display did not come up, failed() says what failed.
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& missing() const { return missing_; }
  const std::string& failed() const { return failed_; }
  /// ":N"
  const std::string& name() const { return name_; }

  /// The shown top-level windows titled exactly `title`, as X ids.
  std::vector<std::string> windows(const std::string& title);
  /// Waits for one such window.
  std::optional<std::string> wait_for_window(const std::string& title,
                                             std::chrono::milliseconds limit = std::chrono::seconds(20));
  /// Waits until no visible window has that title.
  bool wait_until_gone(const std::string& title, std::chrono::milliseconds limit = std::chrono::seconds(20));

  struct Size {
    int width = 0, height = 0;
  };
  /// The window's inside, without the window manager's frame.
  Size size(const std::string& window);
  /// Whether the window manager lets the user resize the window (its size
  /// hints allow more than one size).
  bool resizable(const std::string& window);
  /// The window's WM_CLASS as xprop prints it ("\"name\", \"class\""),
  /// which desktops match against a menu entry's StartupWMClass.
  std::string wm_class(const std::string& window);

  /// Brings the window to the front with the keyboard focus and types the
  /// keys (xdotool's names: "Tab", "space", "Return").
  bool keys(const std::string& window, const std::vector<std::string>& keys);
  /// Presses the window's close box: the window manager asks the window to
  /// close, as a click on its frame's close button does.
  bool close_box(const std::string& window);

  /// The whole screen as a PNG.
  bool screenshot(const std::filesystem::path& png);

 private:
  std::optional<std::string> tool(const std::string& program, std::vector<std::string> args,
                                  double timeout = 10);
  std::string missing_, failed_, name_;
  pid_t xvfb_ = -1, wm_ = -1;
};

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_VIRTUAL_DISPLAY_H_

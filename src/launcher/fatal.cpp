#include "launcher/fatal.h"

#include "gui/toolkit.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/interrupt.h"

namespace zorel {

inline constexpr const char* kPressEnter = "\nPulsa Enter para cerrar...";
inline constexpr std::chrono::seconds kPauseWithoutInput{8};

void print_line(std::string_view text) {
  platform::write_stdout(std::string(text) + platform::kLineEnd);
}

// A report of several lines ends each of them as the console expects.
void print_error_line(std::string_view text) {
  platform::write_stderr(platform::with_line_ends(text) + platform::kLineEnd);
}

bool _has_console() { return platform::stdout_is_console(); }

void _fatal(std::string_view msg) {
  print_error_line("ERROR: " + std::string(msg));
  try {
    if (gui::Toolkit* tk = gui::toolkit()) {
      tk->error_box_with_hidden_owner(APP_NAME, std::string(msg));
      return;
    }
  } catch (...) {
    // Any failure of the box falls back to the console below.
  }
  // No box could be shown: keep the console open long enough to be read.
  // Ctrl+C (or the terminal closing) there ends the wait at once, and the
  // caller returns the exit code this report was made for: the launcher's
  // own interrupt handling, which may already be in place since the launch,
  // must not swallow it.
  platform::install_interrupt_handler();
  platform::write_stdout(kPressEnter);
  if (platform::wait_stdin_line() == platform::StdinWait::end)
    platform::sleep_unless_interrupted(kPauseWithoutInput);
}

}  // namespace zorel

#include "launcher/fatal.h"

#include "gui/toolkit.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/interrupt.h"

namespace zorel {

inline constexpr const char* kPressEnter = "\nPulsa Enter para cerrar...";
inline constexpr double kPauseWithoutInput = 8.0;

void print_line(std::string_view text) {
  platform::write_stdout(std::string(text) + platform::kLineEnd);
}

void print_error_line(std::string_view text) {
  platform::write_stderr(std::string(text) + platform::kLineEnd);
}

bool _has_console() { return platform::stdout_is_console(); }

void _fatal(std::string_view msg) {
  print_error_line("ERROR: " + std::string(msg));
  if (gui::show_fatal_box(APP_NAME, msg)) return;
  // No box could be shown: keep the console open long enough to be read.
  platform::write_stdout(kPressEnter);
  if (!platform::read_stdin_line()) platform::sleep_seconds(kPauseWithoutInput);
}

}  // namespace zorel

// How the launcher reaches the user when a start fails.
#ifndef ZOREL_LAUNCHER_FATAL_H_
#define ZOREL_LAUNCHER_FATAL_H_

#include <string>
#include <string_view>

namespace zorel {

inline constexpr const char* APP_NAME = "ZOREL";

/// "ERROR: {msg}" on standard error, then an error box; without a box, a
/// prompt on the console and one line of input (or an 8 s pause at end of
/// input). Returns once the user has seen it; never ends the process.
void _fatal(std::string_view msg);

/// Whether standard output is an interactive console, asked afresh.
bool _has_console();

/// Writes `text` and a line end on standard output / standard error.
void print_line(std::string_view text);
void print_error_line(std::string_view text);

}  // namespace zorel

#endif  // ZOREL_LAUNCHER_FATAL_H_

// The launcher's standard streams and its console.
#ifndef ZOREL_PLATFORM_CONSOLE_H_
#define ZOREL_PLATFORM_CONSOLE_H_

#include <optional>
#include <string>
#include <string_view>

namespace zorel::platform {

/// Whether standard output exists and is an interactive terminal. Evaluated
/// afresh at each call; false when the test itself fails.
bool stdout_is_console();

/// Whether the launcher has a standard output at all (a terminal, a file
/// or a pipe).
bool stdout_available();

/// Write to standard output / standard error; nothing happens when the
/// stream does not exist or the write fails.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

/// Whether the launcher was given a standard input at all (one at its end
/// still counts).
bool stdin_available();

/// One line from standard input, without its line end; nothing at end of
/// input, when there is no standard input, or on a read failure.
std::optional<std::string> read_stdin_line();

/// How a wait for one line of standard input ended.
enum class StdinWait { line, end, interrupted };
/// Waits until one line of standard input has been read (and dropped), the
/// input has ended (or is absent), or an interrupt is pending (see
/// install_interrupt_handler), whichever comes first.
StdinWait wait_stdin_line();

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_CONSOLE_H_

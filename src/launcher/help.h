// `--help` and `--version`: what the launcher tells about itself, without
// starting anything.
#ifndef ZOREL_LAUNCHER_HELP_H_
#define ZOREL_LAUNCHER_HELP_H_

#include <string>
#include <string_view>

namespace zorel {

/// "ZOREL <version>", the project's one version number.
std::string version_text();

/// The short usage: the flags, what each does, the exit codes. `command` is
/// how the user types the launcher.
std::string help_text(std::string_view command);

/// Prints the usage on standard output; a launcher without one (started
/// from an icon on Windows) shows it in an information box instead.
/// Returns the exit code, 0.
int show_help();

/// Prints "ZOREL <version>" on standard output. Returns 0.
int show_version();

}  // namespace zorel

#endif  // ZOREL_LAUNCHER_HELP_H_

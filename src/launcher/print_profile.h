// `ZOREL --print-profile`: what this user's profile holds, for an installer
// that offers it again instead of its own defaults.
#ifndef ZOREL_LAUNCHER_PRINT_PROFILE_H_
#define ZOREL_LAUNCHER_PRINT_PROFILE_H_

#include <string>

namespace zorel {

/// One line of JSON, every character beyond ASCII written as \u escapes (an
/// installer reads the line in whatever code page its system has):
/// "autostart" (whether the logon start is registered), "running" (whether
/// the organism its pid file names runs) and, when the profile
/// has a settings file, "nombre", "genero" and "tono".
std::string profile_report();

/// Prints profile_report() on standard output; 0, or 1 when the profile
/// could not be read (then one line on standard error says why).
int print_profile_command();

}  // namespace zorel

#endif  // ZOREL_LAUNCHER_PRINT_PROFILE_H_

// Windows command lines. A Windows program receives one string, not a list
// of arguments, and splits it itself (CommandLineToArgvW, or the C runtime
// that follows the same rules); these functions build the string that such
// a program splits back into exactly the arguments meant. Pure text work,
// so it is built and tested on every system.
#ifndef ZOREL_PLATFORM_COMMAND_LINE_H_
#define ZOREL_PLATFORM_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace zorel::platform {

/// One argument after the program name, quoted so that it reads back
/// unchanged: left as it is when it is non-empty and holds no space, tab,
/// newline, vertical tab or double quote; otherwise between double quotes,
/// each double quote escaped as \" and the backslashes before a double
/// quote (or before the closing one) doubled.
std::string quote_windows_arg(std::string_view arg);

/// The whole command line for `argv` (the program name first). The program
/// name is read by other rules (it runs up to the next double quote, with no
/// backslash escapes), so it is only put between double quotes when it is
/// empty or holds a blank.
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_COMMAND_LINE_H_

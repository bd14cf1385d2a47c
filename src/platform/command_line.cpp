#include "platform/command_line.h"

namespace zorel::platform {

std::string quote_windows_arg(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos)
    return std::string(arg);

  std::string out;
  out.reserve(arg.size() + 2);
  out.push_back('"');
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // 2n+1 backslashes and the quote read back as n backslashes and a
      // literal quote.
      out.append(2 * backslashes + 1, '\\');
    } else {
      // Backslashes that no quote follows are taken literally.
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Before the closing quote, 2n backslashes read back as n, and the quote
  // still closes the argument.
  out.append(2 * backslashes, '\\');
  out.push_back('"');
  return out;
}

std::string windows_command_line(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i == 0) {
      const std::string& program = argv[0];
      // No file name can hold a double quote, and a backslash means nothing
      // special here: plain quotes around a name with blanks suffice.
      if (program.empty() || program.find_first_of(" \t") != std::string::npos)
        line += '"' + program + '"';
      else
        line += program;
    } else {
      line += ' ';
      line += quote_windows_arg(argv[i]);
    }
  }
  return line;
}

}  // namespace zorel::platform

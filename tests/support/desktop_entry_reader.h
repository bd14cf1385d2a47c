// Reads a desktop entry back the way a session's launcher does: the group's
// keys, the string escapes of a value, then the Exec key's quoting and
// field codes. Anything those rules do not allow is an error, so an entry
// that only happens to look right is not taken.
#ifndef ZOREL_TESTS_SUPPORT_DESKTOP_ENTRY_READER_H_
#define ZOREL_TESTS_SUPPORT_DESKTOP_ENTRY_READER_H_

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zorel::test_support {

// The keys of the "[Desktop Entry]" group, values as they stand.
inline std::map<std::string, std::string> read_desktop_entry(const std::string& file) {
  std::istringstream in(file);
  std::map<std::string, std::string> keys;
  std::string line;
  bool in_group = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      if (in_group || line != "[Desktop Entry]") throw std::runtime_error("unexpected group " + line);
      in_group = true;
      continue;
    }
    if (!in_group) throw std::runtime_error("a key before [Desktop Entry]");
    const auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) throw std::runtime_error("not a key: " + line);
    if (!keys.emplace(line.substr(0, eq), line.substr(eq + 1)).second)
      throw std::runtime_error("repeated key " + line.substr(0, eq));
  }
  if (!in_group) throw std::runtime_error("no [Desktop Entry] group");
  return keys;
}

// A value of type string with its escapes \s \n \t \r \\ resolved.
inline std::string unescape_desktop_string(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (static_cast<unsigned char>(v[i]) < 0x20) throw std::runtime_error("a control character in a value");
    if (v[i] != '\\') {
      out += v[i];
      continue;
    }
    if (++i == v.size()) throw std::runtime_error("a value ending in a backslash");
    switch (v[i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: throw std::runtime_error(std::string("unknown escape \\") + v[i]);
    }
  }
  return out;
}

// The program and its arguments of an Exec value (as it stands in the
// file), with "%%" read as "%"; no other field code is expected.
inline std::vector<std::string> split_exec(std::string_view value) {
  const std::string exec = unescape_desktop_string(value);
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < exec.size()) {
    if (exec[i] == ' ') {
      ++i;
      continue;
    }
    std::string arg;
    if (exec[i] == '"') {
      for (++i;; ++i) {
        if (i >= exec.size()) throw std::runtime_error("an unterminated quoted argument");
        if (exec[i] == '"') break;
        if (exec[i] == '\\') {
          if (++i >= exec.size() || std::string_view("\"`$\\").find(exec[i]) == std::string_view::npos)
            throw std::runtime_error("a backslash that escapes nothing it may");
        } else if (exec[i] == '`' || exec[i] == '$') {
          throw std::runtime_error("an unescaped ` or $ inside quotes");
        }
        arg += exec[i];
      }
      ++i;
      if (i < exec.size() && exec[i] != ' ') throw std::runtime_error("text right after a quoted argument");
    } else {
      for (; i < exec.size() && exec[i] != ' '; ++i) {
        if (kReserved.find(exec[i]) != std::string_view::npos)
          throw std::runtime_error(std::string("a reserved character outside quotes: ") + exec[i]);
        arg += exec[i];
      }
    }
    std::string expanded;
    for (std::size_t j = 0; j < arg.size(); ++j) {
      if (arg[j] != '%') {
        expanded += arg[j];
      } else if (j + 1 < arg.size() && arg[j + 1] == '%') {
        expanded += '%';
        ++j;
      } else {
        throw std::runtime_error("a field code in " + arg);
      }
    }
    args.push_back(expanded);
  }
  return args;
}

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_DESKTOP_ENTRY_READER_H_

/*
 * Turns LF into the platform's line end and offers a file read that reports failure as nothing.
 */
#include "platform/file.h"

#include <system_error>

namespace zorel::platform {

std::string with_line_ends(std::string_view text) {
  const std::string_view end = kLineEnd;
  if (end == "\n") return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // With CR LF as line end, "a\nb\r\n" gives "a\r\nb\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      out += end;
    else
      out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> try_read_file(const std::filesystem::path& path) {
  try {
    return read_file(path);
  } catch (const std::system_error&) {
    // Missing and unreadable look alike here; std::bad_alloc still passes through.
    return std::nullopt;
  }
}

}  // namespace zorel::platform

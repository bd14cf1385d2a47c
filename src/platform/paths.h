// Paths as UTF-8 text, on every platform (on Windows path::string() would
// give the ANSI code page instead).
#ifndef ZOREL_PLATFORM_PATHS_H_
#define ZOREL_PLATFORM_PATHS_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace zorel {

inline std::string path_utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

inline std::filesystem::path utf8_path(std::string_view s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

}  // namespace zorel

#endif  // ZOREL_PLATFORM_PATHS_H_

// Small helpers for tests that compare whole text files.
#ifndef ZOREL_TESTS_SUPPORT_TEXT_FILES_H_
#define ZOREL_TESTS_SUPPORT_TEXT_FILES_H_

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace zorel::test_support {

/// The lines, each followed by this platform's line end.
inline std::string lines(std::initializer_list<std::string_view> ls) {
  std::string out;
  for (std::string_view l : ls) {
    out += l;
    out += platform::kLineEnd;
  }
  return out;
}

/// The file's bytes, or "<missing>" when it cannot be read.
inline std::string read_bytes(const std::filesystem::path& p) {
  auto bytes = platform::try_read_file(p);
  return bytes ? *bytes : std::string("<missing>");
}

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_TEXT_FILES_H_

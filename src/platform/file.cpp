#include "platform/file.h"

#include <system_error>

namespace zorel::platform {

std::optional<std::string> try_read_file(const std::filesystem::path& path) {
  try {
    return read_file(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace zorel::platform

#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.h"
#include "platform/env.h"
#include "platform/posix_internal.h"

namespace zorel::platform {
namespace {

// Starts `argv` (looked up in PATH) fully detached with its output
// discarded, and reports whether it could be executed.
bool open_with(std::vector<std::string> argv) {
  posix::DetachedStart start;
  start.argv = std::move(argv);
  start.search_path = true;
  start.discard_output = true;
  return posix::launch_detached(start) == 0;
}

}  // namespace

bool open_url(const std::string& url, bool /*new_tab*/) {
  const auto browser = get_env("BROWSER");
  if (browser && !browser->empty()) return open_with({*browser, url});
  return open_with({"xdg-open", url});
}

bool has_desktop() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const auto value = get_env(name); value && !value->empty()) return true;
  }
  return false;
}

// The window managers here judge focus by the request's own time stamp.
void allow_foreground(int) {}

bool open_document(const std::filesystem::path& path) {
  return open_with({"xdg-open", path.string()});
}

}  // namespace zorel::platform

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "gui/toolkit.h"
#include "platform/env.h"
#include "platform/system.h"

namespace zorel::gui {
namespace {

// The GTK backend is a module beside the launcher: linking GTK into the
// launcher would cost every start, console and background ones included,
// the time to load it.
constexpr const char* kModuleName = "zorel-gtk.so";
constexpr const char* kCreateName = "zorel_gtk_toolkit_create";

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const auto value = platform::get_env(name);
    if (value && !value->empty()) return true;
  }
  return false;
}

// The module is never unloaded, not even after a failure: GTK cannot be
// unloaded safely once it has started, and the answer is kept anyway.
Toolkit* load() {
  // Without a display GTK could not initialise; not even loading it keeps a
  // start over ssh or from the logon task as quick as a console one.
  if (!has_display()) return nullptr;
  std::filesystem::path module;
  try {
    module = platform::executable_path().parent_path() / kModuleName;
  } catch (const std::system_error&) {
    return nullptr;
  }
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  using Create = Toolkit* (*)();
  auto create = reinterpret_cast<Create>(::dlsym(handle, kCreateName));
  if (!create) return nullptr;
  return create();
}

}  // namespace

Toolkit* toolkit() {
  static Toolkit* const instance = load();
  return instance;
}

}  // namespace zorel::gui

#include <dlfcn.h>

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "gui/gtk/module.h"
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

// A handler or callback as the module receives it: whatever it throws ends
// here, on the launcher's side, as the backends would drop it anyway.
std::function<void()> contained(std::function<void()> fn) {
  if (!fn) return fn;
  return [fn = std::move(fn)]() noexcept {
    try {
      fn();
    } catch (...) {
    }
  };
}

// A failure the module reported, raised on the launcher's side.
void raise_if(const std::string& failure) {
  if (!failure.empty()) throw std::runtime_error(failure);
}

// The toolkit over the module's boundary (gui/gtk/module.h): no exception
// crosses it either way.
class LoadedToolkit final : public Toolkit {
 public:
  explicit LoadedToolkit(ModuleToolkit& module) : m_(module) {}

  bool message_box(BoxKind kind, const std::string& title, const std::string& text, Window* owner) override {
    std::string failure;
    const bool answer = m_.message_box(kind, title, text, owner, failure);
    raise_if(failure);
    return answer;
  }
  void error_box_with_hidden_owner(const std::string& title, const std::string& text) override {
    std::string failure;
    m_.error_box_with_hidden_owner(title, text, failure);
    raise_if(failure);
  }
  std::unique_ptr<StatusWindow> create_status_window(const StatusWindowTexts& texts,
                                                     StatusWindowHandlers handlers) override {
    for (auto* fn : {&handlers.open_ui, &handlers.open_manual, &handlers.restart, &handlers.stop,
                     &handlers.on_close})
      *fn = contained(std::move(*fn));
    std::string failure;
    std::unique_ptr<StatusWindow> window(m_.create_status_window(texts, std::move(handlers), failure));
    raise_if(failure);
    return window;
  }
  std::unique_ptr<WizardWindow> create_wizard_window(const WizardWindowTexts& texts,
                                                     WizardWindowHandlers handlers) override {
    handlers.on_ok = contained(std::move(handlers.on_ok));
    handlers.on_close = contained(std::move(handlers.on_close));
    std::string failure;
    std::unique_ptr<WizardWindow> window(m_.create_wizard_window(texts, std::move(handlers), failure));
    raise_if(failure);
    return window;
  }
  std::unique_ptr<NotificationIcon> create_notification_icon(NotificationIconOptions options) override {
    options.activate = contained(std::move(options.activate));
    options.menu_opening = contained(std::move(options.menu_opening));
    for (IconMenuEntry& entry : options.menu) entry.handler = contained(std::move(entry.handler));
    return std::unique_ptr<NotificationIcon>(m_.create_notification_icon(std::move(options)));
  }
  void after(int milliseconds, std::function<void()> callback) override {
    std::string failure;
    m_.after(milliseconds, contained(std::move(callback)), failure);
    raise_if(failure);
  }
  void post(std::function<void()> callback) noexcept override {
    try {
      m_.post(contained(std::move(callback)));
    } catch (...) {
      // Nothing to hand over without memory for it.
    }
  }
  void run(Window& window) override { m_.run(window); }
  void wait_painting(const std::function<void()>& work) override {
    // What the work throws is kept here and thrown again once the wait is
    // over, as the backends do.
    std::exception_ptr thrown;
    const std::function<void()> kept = [&]() noexcept {
      try {
        work();
      } catch (...) {
        thrown = std::current_exception();
      }
    };
    std::string failure;
    m_.wait_painting(kept, failure);
    raise_if(failure);
    if (thrown) std::rethrow_exception(thrown);
  }

 private:
  ModuleToolkit& m_;
};

// The module is never unloaded, not even after a failure: GTK cannot be
// unloaded safely once it has started, and the answer is kept anyway.
// Only GTK's own libraries are bound lazily, as in any GTK program; the
// module itself is linked to be bound whole at loading, so that a library
// that lacks what it needs is found out here and not in the middle of a
// window.
using Create = ModuleToolkit* (*)() noexcept;
Create load_module() noexcept {
  // Without a display GTK could not initialise; not even loading it keeps a
  // start over ssh or from the logon task as quick as a console one.
  if (!has_display()) return nullptr;
  try {
    const std::filesystem::path module = platform::executable_path().parent_path() / kModuleName;
    void* handle = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return nullptr;
    return reinterpret_cast<Create>(::dlsym(handle, kCreateName));
  } catch (const std::exception&) {
    return nullptr;
  }
}

Toolkit* load() {
  const Create create = load_module();
  if (!create) return nullptr;
  ModuleToolkit* module_toolkit = create();
  if (!module_toolkit) return nullptr;
  return new LoadedToolkit(*module_toolkit);
}

}  // namespace

Toolkit* toolkit() {
  static Toolkit* const instance = load();
  return instance;
}

}  // namespace zorel::gui

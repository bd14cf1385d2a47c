#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "gui/toolkit.h"
#include "platform/env.h"
#include "platform/system.h"

namespace zorel::gui {
namespace {

// Without a display the launcher must not even load GTK, whose loading
// alone costs every console and background start. toolkit() keeps its first
// answer for the life of the process, so each case runs in a fresh copy of
// this program (the death test's "threadsafe" style starts one) where
// nothing has asked before.
TEST(ToolkitDeathTest, NoDisplayMeansNoToolkitAndNothingLoaded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    std::optional<std::string> display, wayland;
  } cases[] = {
      {"neither set", std::nullopt, std::nullopt},
      {"both empty", "", ""},
      {"DISPLAY empty", "", std::nullopt},
      {"WAYLAND_DISPLAY empty", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          const auto set = [](const char* name, const std::optional<std::string>& value) {
            if (value)
              platform::set_env(name, *value);
            else
              platform::unset_env(name);
          };
          set("DISPLAY", c.display);
          set("WAYLAND_DISPLAY", c.wayland);
          if (toolkit() != nullptr) std::exit(1);
          // Beside this program, as beside the launcher, when it was built.
          const auto module = platform::executable_path().parent_path() / "zorel-gtk.so";
          if (::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD) != nullptr) std::exit(2);
          if (::dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr) std::exit(3);
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace zorel::gui

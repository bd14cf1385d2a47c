// Where the desktop's icon theme has the product's icon. A POSIX matter:
// XDG_DATA_DIRS is a list of POSIX folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "autostart/desktop_entry.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "support/desktop_entry_reader.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using test_support::read_desktop_entry;

// Installed by the package, the icon is the theme's; a build folder's
// launcher names its picture beside it. The autostart switch tells which
// from the data folders the desktop itself looks in.
TEST(DesktopEntryPosix, IconIsTheThemesWhereThePackagePutIt) {
  test_support::EnvGuard guard({"XDG_DATA_DIRS", "XDG_CONFIG_HOME"});
  test_support::TempDir dir;
  const fs::path themed = dir.path() / "con tema";
  fs::create_directories(themed / "icons/hicolor/scalable/apps");
  platform::write_file(themed / "icons/hicolor/scalable/apps/zorel.svg", "<svg/>");
  const fs::path bare = dir.path() / "sin tema";
  fs::create_directories(bare / "icons/hicolor/48x48/apps");
  platform::write_file(bare / "icons/hicolor/48x48/apps/zorel.png", "png");
  platform::set_env("XDG_CONFIG_HOME", path_utf8(dir.path() / "config"));
  const fs::path root = dir.path() / "raíz";
  fs::create_directories(root);
  platform::write_file(root / platform::kLauncherFileName, "launcher");
  const std::string picture = path_utf8(root / "zorel.png");
  struct Case {
    std::string data_dirs;
    std::string icon;
  } cases[] = {
      {path_utf8(bare) + ":" + path_utf8(themed) + "/", "zorel"},
      {path_utf8(bare), picture},
      // Relative folders are not valid there.
      {"con tema", picture},
      {":" + path_utf8(themed), "zorel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_dirs);
    platform::set_env("XDG_DATA_DIRS", c.data_dirs);
    // (Seen from the temporary folder, the relative one would hold it.)
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    const bool written = configure_desktop_autostart(root, true);
    fs::current_path(cwd);
    ASSERT_TRUE(written);
    EXPECT_EQ(read_desktop_entry(platform::read_file(autostart_entry_path()).value_or(""))["Icon"], c.icon);
  }
  EXPECT_EQ(desktop_entry(utf8_path("/usr/lib/zorel/ZOREL"), /*themed_icon=*/true),
            "[Desktop Entry]\nType=Application\nName=ZOREL\nExec=/usr/lib/zorel/ZOREL --background\n"
            "Icon=zorel\n");
}

}  // namespace
}  // namespace zorel

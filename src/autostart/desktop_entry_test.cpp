#include "autostart/desktop_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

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
using test_support::split_exec;

// Whatever the install path, a session reads back exactly that program and
// --background from the entry.
TEST(DesktopEntry, ExecReadsBackWithAwkwardInstallPaths) {
  const char* const paths[] = {
      "/opt/ZOREL/ZOREL",
      "/home/ana/Mis programas/ZOREL  2/ZOREL",
      "/tmp/comillas \"dobles\" y 'simples'/ZOREL",
      "/tmp/$HOME y `date` y $(id)/ZOREL",
      "/tmp/barra\\invertida\\\\doble\\/ZOREL",
      "/tmp/ñandú 用户 😀/ZOREL",
      "/tmp/línea\nnueva\ttab\rcr/ZOREL",
      "/tmp/a;b&c|d<e>f~g#h*i?j/ZOREL",
      "/tmp/\\s\\n no son escapes/ZOREL",
  };
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    const std::string file = desktop_entry(utf8_path(path));
    std::map<std::string, std::string> keys;
    ASSERT_NO_THROW(keys = read_desktop_entry(file)) << file;
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "ZOREL");
    std::vector<std::string> exec;
    ASSERT_NO_THROW(exec = split_exec(keys["Exec"])) << keys["Exec"];
    EXPECT_EQ(exec, (std::vector<std::string>{path, "--background"})) << keys["Exec"];
    std::string icon;
    ASSERT_NO_THROW(icon = test_support::unescape_desktop_string(keys["Icon"])) << keys["Icon"];
    EXPECT_EQ(icon, path_utf8(utf8_path(path).parent_path()) + "/zorel.png");
  }
}

// Each character the Exec key reserves, alone in a path, still makes the
// argument quoted.
TEST(DesktopEntry, EachReservedCharacterAloneIsQuoted) {
  for (const char c : std::string_view(" \t\n\"'\\><~|&;$*?#()`")) {
    const std::string path = std::string("/opt/a") + c + "b/ZOREL";
    SCOPED_TRACE(::testing::PrintToString(path));
    const std::string exec = read_desktop_entry(desktop_entry(utf8_path(path)))["Exec"];
    std::vector<std::string> args;
    ASSERT_NO_THROW(args = split_exec(exec)) << exec;
    EXPECT_EQ(args, (std::vector<std::string>{path, "--background"})) << exec;
  }
}

// "%" is doubled, quoted or not, so that no field code is read into it. A
// launcher below such a folder is refused: GLib looks for the program
// before it reads "%%" as "%", so the entry would never start.
TEST(DesktopEntry, PercentSignsInArgumentsAndInTheProgram) {
  for (const char* arg : {"100% seguro %f %%u", "sin-reservados_100%", "%"}) {
    SCOPED_TRACE(arg);
    const std::string exec = exec_argument(arg);
    std::vector<std::string> args;
    ASSERT_NO_THROW(args = split_exec(exec)) << exec;
    EXPECT_EQ(args, std::vector<std::string>{arg}) << exec;
  }
  EXPECT_THROW(desktop_entry(utf8_path("/opt/100%/ZOREL")), std::invalid_argument);
}

TEST(DesktopEntry, WholeEntryForAPlainPath) {
  EXPECT_EQ(desktop_entry(utf8_path("/opt/ZOREL/ZOREL")),
            "[Desktop Entry]\nType=Application\nName=ZOREL\nExec=/opt/ZOREL/ZOREL --background\n"
            "Icon=/opt/ZOREL/zorel.png\n");
}

// Installed by the package, the icon is the theme's; a build folder's
// launcher names its picture beside it. The autostart switch tells which
// from the data folders the desktop itself looks in.
TEST(DesktopEntry, IconIsTheThemesWhereThePackagePutIt) {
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

TEST(DesktopEntry, RefusesPathsAnEntryCannotHold) {
  // The program of an Exec key may not hold "="; the rest have no spelling
  // in an entry at all.
  for (const std::string& path :
       {std::string("/opt/a=b/ZOREL"), std::string("/opt/a\x01/ZOREL"), std::string("/opt/a\x7F/ZOREL")}) {
    SCOPED_TRACE(::testing::PrintToString(path));
    EXPECT_THROW(desktop_entry(utf8_path(path)), std::invalid_argument);
  }
  // A POSIX path may be any bytes; the entry's text is UTF-8.
  EXPECT_THROW(exec_argument("/opt/\xFF\xFE/ZOREL"), std::invalid_argument);
}

TEST(DesktopEntry, FolderFollowsXdgConfigHomeElseHome) {
  test_support::EnvGuard guard({"XDG_CONFIG_HOME", "HOME"});
  test_support::TempDir dir;
  platform::set_env("HOME", path_utf8(dir.path() / "home"));
  const fs::path home = *platform::home_folder();
  const fs::path xdg = dir.path() / "xdg config";
  struct Case {
    std::optional<std::string> xdg;
    fs::path expected;
  } cases[] = {
      {std::nullopt, home / ".config" / "autostart" / "zorel.desktop"},
      {"", home / ".config" / "autostart" / "zorel.desktop"},
      // A relative folder is not valid there and is ignored.
      {"relativa/config", home / ".config" / "autostart" / "zorel.desktop"},
      {path_utf8(xdg), xdg / "autostart" / "zorel.desktop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg ? "\"" + *c.xdg + "\"" : "unset");
    if (c.xdg)
      platform::set_env("XDG_CONFIG_HOME", *c.xdg);
    else
      platform::unset_env("XDG_CONFIG_HOME");
    EXPECT_EQ(autostart_entry_path(), c.expected);
  }
}

}  // namespace
}  // namespace zorel

#include "autostart/desktop_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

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

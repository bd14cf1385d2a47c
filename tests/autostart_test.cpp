// The autostart flags through the real launcher: the entry in the user's
// autostart folder, the printed result and the exit code.
#include <gmock/gmock.h>

#include "support/desktop_entry_reader.h"
#include "support/launcher_fixture.h"

namespace zorel {
namespace {

using namespace test_support;


class AutostartTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    // Never the autostart folder of whoever runs the tests.
    env["HOME"] = (dir / "home").string();
    env["XDG_CONFIG_HOME"] = (dir / "xdg").string();
  }
  fs::path entry() const { return dir / "xdg" / "autostart" / "zorel.desktop"; }
  // The program and arguments a session would start.
  std::vector<std::string> entry_command() {
    auto keys = read_desktop_entry(read_file(entry()));
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "ZOREL");
    return split_exec(keys["Exec"]);
  }
  void expect_result(const RunResult& r, const std::string& out, int code) {
    EXPECT_EQ(r.out, out + "\n");
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(r.err, "");
  }
};

TEST_F(AutostartTest, EnableWritesTheEntryDisableRemovesIt) {
  expect_result(run({"--enable-autostart"}), "autostart ON", 0);
  ASSERT_TRUE(fs::is_regular_file(entry()));
  EXPECT_EQ(entry_command(), (std::vector<std::string>{(root / "ZOREL").string(), "--background"}));
  EXPECT_EQ(read_desktop_entry(read_file(entry()))["Icon"], (root / "zorel.png").string());
  // Again: the same one entry, nothing left beside it.
  expect_result(run({"--enable-autostart"}), "autostart ON", 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1);
  expect_result(run({"--disable-autostart"}), "autostart OFF", 0);
  EXPECT_FALSE(fs::exists(entry()));
  // Nothing to remove is as good as removed.
  expect_result(run({"--disable-autostart"}), "autostart OFF", 0);
  // Only the autostart folder was touched.
  EXPECT_TRUE(fs::is_empty(profile));
  EXPECT_FALSE(fs::exists(dir / "home"));
}

TEST_F(AutostartTest, EnableWinsOverEveryOtherFlag) {
  struct Case {
    std::vector<std::string> args;
    const char* out;
    bool entry;
  } cases[] = {
      {{"--disable-autostart", "--enable-autostart"}, "autostart ON", true},
      {{"--background", "--apply-install-selection", "--enable-autostart"}, "autostart ON", true},
      {{"--apply-install-selection", "--disable-autostart", "--background"}, "autostart OFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    expect_result(run(c.args), c.out, 0);
    EXPECT_EQ(fs::exists(entry()), c.entry);
    EXPECT_TRUE(fs::is_empty(profile));
    EXPECT_TRUE(browser_urls().empty());
  }
}

TEST_F(AutostartTest, WithoutXdgConfigHomeTheEntryGoesBelowHome) {
  for (const char* xdg : {"", "relativa"}) {
    SCOPED_TRACE(xdg);
    env["XDG_CONFIG_HOME"] = xdg;
    const fs::path below_home = dir / "home" / ".config" / "autostart" / "zorel.desktop";
    expect_result(run({"--enable-autostart"}), "autostart ON", 0);
    EXPECT_TRUE(fs::is_regular_file(below_home));
    expect_result(run({"--disable-autostart"}), "autostart OFF", 0);
    EXPECT_FALSE(fs::exists(below_home));
  }
}

// A launcher installed below a folder full of characters that mean
// something to a shell or to the entry's own rules.
TEST_F(AutostartTest, AwkwardInstallRootReachesTheEntryWhole) {
  const fs::path awkward = dir / "Mis \"programas\" $HOME `id` (x) \\ñ;&'~";
  fs::create_directories(awkward);
  fs::create_hard_link(root / "ZOREL", awkward / "ZOREL");
  root = awkward;
  expect_result(run({"--enable-autostart"}), "autostart ON", 0);
  EXPECT_EQ(entry_command(), (std::vector<std::string>{(awkward / "ZOREL").string(), "--background"}));
}

// Below a folder with "%" in its name the entry could be written, but the
// desktops built on GLib would never start it: that is no success.
TEST_F(AutostartTest, InstallRootWithAPercentSignIsRefused) {
  const fs::path percent = dir / "ZOREL 100%";
  fs::create_directories(percent);
  fs::create_hard_link(root / "ZOREL", percent / "ZOREL");
  root = percent;
  expect_result(run({"--enable-autostart"}), "autostart FAIL", 1);
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(AutostartTest, FailureWhenTheFolderCannotBeWrittenOrTheEntryRemoved) {
  // A file where the autostart folder should be: nothing can be written.
  write_file(dir / "xdg" / "autostart", "");
  expect_result(run({"--enable-autostart"}), "autostart FAIL", 1);
  fs::remove(dir / "xdg" / "autostart");
  // Something that is there and will not go: the entry stays.
  write_file(entry() / "dentro", "");
  expect_result(run({"--disable-autostart"}), "autostart FAIL", 1);
  EXPECT_TRUE(fs::exists(entry()));
}

TEST_F(AutostartTest, ConfigFolderThatIsAFileHoldsNoEntry) {
  write_file(dir / "xdg-file", "");
  env["XDG_CONFIG_HOME"] = (dir / "xdg-file").string();
  // Nothing can be there, so nothing is left to remove...
  expect_result(run({"--disable-autostart"}), "autostart OFF", 0);
  // ...and nothing can be written.
  expect_result(run({"--enable-autostart"}), "autostart FAIL", 1);
}

}  // namespace
}  // namespace zorel

#include "autostart/logon_task.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

TEST(SchtasksArgs, CreateAndRemoveTheTaskWithTheseArguments) {
  const fs::path exe = utf8_path(R"(C:\Program Files\ZOREL\ZOREL.exe)");
  EXPECT_EQ(schtasks_args(exe, true),
            (std::vector<std::string>{"/Create", "/F", "/TN", "ZOREL Desktop", "/TR",
                                      R"("C:\Program Files\ZOREL\ZOREL.exe" --background)", "/SC",
                                      "ONLOGON", "/RL", "LIMITED"}));
  EXPECT_EQ(schtasks_args(exe, false),
            (std::vector<std::string>{"/Delete", "/F", "/TN", "ZOREL Desktop"}));
}

TEST(SchtasksArgs, InstallRootWithBlanksStaysWholeUpToTheCommandLine) {
  struct Case {
    const char* exe;
    const char* action;
    const char* command_line;
  };
  const Case cases[] = {
      {R"(C:\Program Files\ZOREL\ZOREL.exe)", R"("C:\Program Files\ZOREL\ZOREL.exe" --background)",
       R"(schtasks /Create /F /TN "ZOREL Desktop" /TR "\"C:\Program Files\ZOREL\ZOREL.exe\" --background" /SC ONLOGON /RL LIMITED)"},
      {R"(C:\Users\José Núñez\AppData\Local\Programs\ZOREL  2\ZOREL.exe)",
       R"("C:\Users\José Núñez\AppData\Local\Programs\ZOREL  2\ZOREL.exe" --background)",
       R"(schtasks /Create /F /TN "ZOREL Desktop" /TR "\"C:\Users\José Núñez\AppData\Local\Programs\ZOREL  2\ZOREL.exe\" --background" /SC ONLOGON /RL LIMITED)"},
      {R"(C:\ZOREL\ZOREL.exe)", R"("C:\ZOREL\ZOREL.exe" --background)",
       R"(schtasks /Create /F /TN "ZOREL Desktop" /TR "\"C:\ZOREL\ZOREL.exe\" --background" /SC ONLOGON /RL LIMITED)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    const std::vector<std::string> args = schtasks_args(utf8_path(c.exe), true);
    ASSERT_EQ(args.size(), 10u);
    EXPECT_EQ(args[5], c.action);
    std::vector<std::string> argv{"schtasks"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(platform::windows_command_line(argv), c.command_line);
  }
}

class AutostartExecutable : public ::testing::Test {
 protected:
  AutostartExecutable() {
    std::random_device rd;
    const unsigned long long tag = (static_cast<unsigned long long>(rd()) << 32) | rd();
    root_ = fs::temp_directory_path() / ("zorel autostart " + std::to_string(tag));
    fs::create_directories(root_);
  }
  ~AutostartExecutable() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

TEST_F(AutostartExecutable, InstalledLauncherIsPreferred) {
  std::ofstream(root_ / "ZOREL.exe") << "MZ";
  EXPECT_EQ(autostart_executable(root_), root_ / "ZOREL.exe");
}

TEST_F(AutostartExecutable, RunningExecutableWhenTheInstalledOneIsMissing) {
  const fs::path self = platform::executable_path();
  EXPECT_EQ(autostart_executable(root_), self);
  // A folder of that name is not the launcher either.
  fs::create_directories(root_ / "ZOREL.exe");
  EXPECT_EQ(autostart_executable(root_), self);
}

}  // namespace
}  // namespace zorel

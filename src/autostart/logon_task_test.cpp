#include "autostart/logon_task.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/paths.h"
#include "platform/system.h"
#include "support/temp_dir.h"
#include "support/xml_reader.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using test_support::XmlDocument;
using test_support::XmlElement;
using test_support::XmlReader;

// Every field that comes from outside reads back as it was, and the rest of
// the definition is what the task needs, whatever the path and the account.
TEST(TaskDefinition, ReadsBackWithAwkwardPathsAndAccounts) {
  struct Case {
    const char* exe;
    const char* account;
  };
  const Case cases[] = {
      {R"(C:\Program Files\ZOREL\ZOREL.exe)", R"(EQUIPO\ana)"},
      {"C:\\Users\\José Núñez\\AppData\\Local\\Programs\\ZOREL  2\\ZOREL.exe", "DOMINIO\\José Núñez"},
      {R"(C:\R&D <pruebas> "x" 'y'\ZOREL.exe)", R"(EMPRESA\o'brien & <co> "jr")"},
      // Text that already looks like a reference stays literal.
      {R"(C:\a&amp;b&#65;\]]>\ZOREL.exe)", R"(PC\&lt;usuario&gt;)"},
      {"C:\\用户\\😀 ünïcödé\\ZOREL.exe", "ОФИС\\Пользователь"},
      // Line ends and tabs are kept as they are, not turned into blanks.
      {"C:\\dos\r\nlíneas\tx\\ZOREL.exe", "PC\\a\tb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    const std::string xml = task_definition(utf8_path(c.exe), c.account);
    XmlDocument doc;
    ASSERT_NO_THROW(doc = XmlReader::parse(xml)) << xml;
    EXPECT_EQ(doc.declaration["version"], "1.0");
    // The scheduler receives the definition as UTF-16.
    EXPECT_EQ(doc.declaration["encoding"], "UTF-16");
    const XmlElement& task = doc.root;
    ASSERT_EQ(task.name, "Task");
    EXPECT_EQ(task.attributes.at("xmlns"), "http://schemas.microsoft.com/windows/2004/02/mit/task");

    // At the logon of this user only, run as this user, without elevation.
    ASSERT_EQ(task.at("Triggers").children.size(), 1u);
    EXPECT_EQ(task.path("Triggers/LogonTrigger/UserId").text, c.account);
    EXPECT_EQ(task.path("Triggers/LogonTrigger/Enabled").text, "true");
    ASSERT_EQ(task.at("Principals").children.size(), 1u);
    const XmlElement& principal = task.path("Principals/Principal");
    EXPECT_EQ(principal.at("UserId").text, c.account);
    EXPECT_EQ(principal.at("LogonType").text, "InteractiveToken");
    EXPECT_EQ(principal.at("RunLevel").text, "LeastPrivilege");
    EXPECT_EQ(task.path("Actions").attributes.at("Context"), principal.attributes.at("id"));

    // On battery too, for as long as it runs, and never twice at once.
    const XmlElement& settings = task.at("Settings");
    EXPECT_EQ(settings.at("DisallowStartIfOnBatteries").text, "false");
    EXPECT_EQ(settings.at("StopIfGoingOnBatteries").text, "false");
    EXPECT_EQ(settings.at("ExecutionTimeLimit").text, "PT0S");
    EXPECT_EQ(settings.at("MultipleInstancesPolicy").text, "IgnoreNew");
    EXPECT_EQ(settings.at("Enabled").text, "true");

    // The quoted launcher, then --background.
    ASSERT_EQ(task.at("Actions").children.size(), 1u);
    const XmlElement& exec = task.path("Actions/Exec");
    EXPECT_EQ(exec.at("Command").text, std::string("\"") + c.exe + "\"");
    EXPECT_EQ(exec.at("Arguments").text, "--background");
  }
}

TEST(TaskDefinition, RefusesTextXmlCannotHold) {
  const fs::path exe = utf8_path(R"(C:\ZOREL\ZOREL.exe)");
  for (const std::string& account : {std::string("PC\\a\x01"), std::string("PC\\\xC3"),
                                    std::string("PC\\a\0b", 6), std::string("PC\\\xEF\xBF\xBF")}) {
    SCOPED_TRACE(::testing::PrintToString(account));
    EXPECT_THROW(task_definition(exe, account), std::invalid_argument);
  }
  EXPECT_THROW(task_definition(utf8_path("C:\\Z\x1F\\ZOREL.exe"), "PC\\ana"), std::invalid_argument);
}

class AutostartExecutable : public ::testing::Test {
 protected:
  test_support::TempDir root_;
  fs::path installed() const { return root_.path() / platform::kLauncherFileName; }
};

TEST_F(AutostartExecutable, InstalledLauncherIsPreferred) {
  std::ofstream(installed()) << "MZ";
  EXPECT_EQ(autostart_executable(root_.path()), installed());
}

TEST_F(AutostartExecutable, RunningExecutableWhenTheInstalledOneIsMissing) {
  const fs::path self = platform::executable_path();
  EXPECT_EQ(autostart_executable(root_.path()), self);
  // A folder of that name is not the launcher either.
  fs::create_directories(installed());
  EXPECT_EQ(autostart_executable(root_.path()), self);
}

}  // namespace
}  // namespace zorel

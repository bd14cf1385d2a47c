#include "autostart/logon_task.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/paths.h"
#include "platform/system.h"
#include "platform/task_scheduler.h"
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
    // Normal priority, as after a double-click, not the background level.
    EXPECT_EQ(settings.at("Priority").text, "4");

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

// One machine's scheduler: the tasks of every account, each with the
// account that owns it, and what the running account may do with them.
class FakeScheduler : public platform::TaskScheduler {
 public:
  struct Task {
    std::string definition;
    std::string owner_sid;
    bool readable = true;
    bool removable = true;
  };
  std::string sid = "S-1-5-21-1004336348-1177238915-682003330-1001";
  std::map<std::string, Task> tasks;
  // What register_task answers for a registration it makes.
  std::int32_t register_code = 0;
  bool reachable = true;
  // Every question about the older shared task fails with an error that is
  // neither "not found" nor "access denied" (a damaged task file).
  bool shared_task_breaks = false;

  std::string user_sid() override { return sid; }
  std::int32_t register_task(const std::string& name, const std::string& definition) override {
    ask();
    const auto it = tasks.find(name);
    if (it != tasks.end() && !it->second.removable)
      throw std::system_error(EACCES, std::generic_category(), "rechazada");
    tasks[name] = {definition, sid};
    return register_code;
  }
  platform::TaskAnswer delete_task(const std::string& name) override {
    ask();
    if (shared_task_breaks && name == TASK_NAME)
      throw std::system_error(EIO, std::generic_category(), "tarea dañada");
    const auto it = tasks.find(name);
    if (it == tasks.end()) return platform::TaskAnswer::kNotFound;
    if (!it->second.removable) return platform::TaskAnswer::kAccessDenied;
    tasks.erase(it);
    return platform::TaskAnswer::kDone;
  }
  platform::TaskOwner task_owner(const std::string& name) override {
    ask();
    if (shared_task_breaks && name == TASK_NAME)
      throw std::system_error(EIO, std::generic_category(), "tarea dañada");
    const auto it = tasks.find(name);
    if (it == tasks.end()) return {platform::TaskAnswer::kNotFound};
    if (!it->second.readable) return {platform::TaskAnswer::kAccessDenied};
    return {platform::TaskAnswer::kDone, it->second.owner_sid == sid};
  }

 private:
  void ask() const {
    if (!reachable) throw std::system_error(ECONNREFUSED, std::generic_category(), "sin programador");
  }
};

constexpr const char* kOtherSid = "S-1-5-21-1004336348-1177238915-682003330-1002";

class LogonTaskTest : public ::testing::Test {
 protected:
  LogonTaskTest() { std::ofstream(exe()) << "MZ"; }
  fs::path exe() const { return root_.path() / platform::kLauncherFileName; }
  bool enable() { return configure_logon_task(root_.path(), true, scheduler_); }
  bool disable() { return configure_logon_task(root_.path(), false, scheduler_); }
  // The machine-wide task an older version registered, owned by `sid`.
  void add_shared_task(const std::string& sid, bool readable = true, bool removable = true) {
    scheduler_.tasks[TASK_NAME] = {"<Task/>", sid, readable, removable};
  }
  bool has_shared_task() const { return scheduler_.tasks.contains(TASK_NAME); }

  test_support::TempDir root_;
  FakeScheduler scheduler_;
};

TEST_F(LogonTaskTest, EachAccountHasItsOwnTaskAtNormalPriority) {
  const std::string mine = scheduler_.sid;
  ASSERT_TRUE(enable());
  ASSERT_EQ(scheduler_.tasks.size(), 1u);
  const auto& [name, task] = *scheduler_.tasks.begin();
  EXPECT_EQ(name, "ZOREL Desktop " + mine);
  // A task path takes "\\" as its folder separator.
  EXPECT_EQ(name.find('\\'), std::string::npos);
  const XmlDocument doc = XmlReader::parse(task.definition);
  EXPECT_EQ(doc.root.path("Settings/Priority").text, "4");
  EXPECT_EQ(doc.root.path("Triggers/LogonTrigger/UserId").text, mine);
  EXPECT_EQ(doc.root.path("Principals/Principal/UserId").text, mine);
  EXPECT_EQ(doc.root.path("Actions/Exec/Command").text, "\"" + path_utf8(exe()) + "\"");

  // A second account on the same machine gets a task of its own beside it,
  // and its removal leaves the first account's alone.
  scheduler_.sid = kOtherSid;
  ASSERT_TRUE(enable());
  ASSERT_EQ(scheduler_.tasks.size(), 2u);
  EXPECT_TRUE(scheduler_.tasks.contains(logon_task_name(kOtherSid)));
  EXPECT_NE(logon_task_name(kOtherSid), logon_task_name(mine));
  EXPECT_EQ(XmlReader::parse(scheduler_.tasks.at(logon_task_name(kOtherSid)).definition)
                .root.path("Principals/Principal/UserId").text,
            kOtherSid);
  EXPECT_TRUE(disable());
  EXPECT_EQ(scheduler_.tasks.size(), 1u);
  EXPECT_TRUE(scheduler_.tasks.contains(logon_task_name(mine)));
  // Nothing left of this account: still OFF.
  EXPECT_TRUE(disable());
}

// The task older versions registered under the one shared name goes with
// either flag when it is this user's, and only then; what cannot be read
// or removed is no failure.
TEST_F(LogonTaskTest, SharedTaskOfOlderVersionsRemovedWhenItIsThisUsers) {
  struct Case {
    const char* what;
    bool mine;
    bool readable;
    bool removable;
    bool left;
  };
  const Case cases[] = {
      {"this user's", true, true, true, false},
      {"another user's", false, true, true, true},
      {"unreadable for this user", false, false, false, true},
      {"this user's, but not removable", true, true, false, true},
  };
  for (const Case& c : cases) {
    for (const bool enabling : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (enabling ? ", enable" : ", disable"));
      scheduler_.tasks.clear();
      add_shared_task(c.mine ? scheduler_.sid : kOtherSid, c.readable, c.removable);
      EXPECT_TRUE(enabling ? enable() : disable());
      EXPECT_EQ(has_shared_task(), c.left);
      EXPECT_EQ(scheduler_.tasks.contains(logon_task_name(scheduler_.sid)), enabling);
    }
  }
}

TEST_F(LogonTaskTest, RegistrationWithAWarningIsAFailureAndLeavesNoTask) {
  // SCHED_S_SOME_TRIGGERS_FAILED, SCHED_S_BATCH_LOGON_PROBLEM, and any
  // other success that is not the plain one.
  for (const std::int32_t code : {0x0004131B, 0x0004131C, 1}) {
    SCOPED_TRACE(code);
    scheduler_.tasks.clear();
    add_shared_task(scheduler_.sid);
    scheduler_.register_code = code;
    EXPECT_FALSE(enable());
    EXPECT_FALSE(scheduler_.tasks.contains(logon_task_name(scheduler_.sid)));
    // Until a registration works, the older task keeps starting it.
    EXPECT_TRUE(has_shared_task());
  }
}

// The new task is what starts the organism at logon: once it is
// registered, the clean-up of the older one cannot make it a failure.
TEST_F(LogonTaskTest, RegisteredTaskIsOnWhateverTheSharedTaskAnswers) {
  add_shared_task(scheduler_.sid);
  scheduler_.shared_task_breaks = true;
  EXPECT_TRUE(enable());
  EXPECT_TRUE(scheduler_.tasks.contains(logon_task_name(scheduler_.sid)));
}

TEST_F(LogonTaskTest, PathTheSchedulerWouldExpandIsRefused) {
  for (const char* folder : {"%APPDATA%", "100%", "a%b%c"}) {
    SCOPED_TRACE(folder);
    const fs::path root = root_.path() / folder;
    fs::create_directories(root);
    std::ofstream(root / platform::kLauncherFileName) << "MZ";
    EXPECT_FALSE(configure_logon_task(root, true, scheduler_));
    EXPECT_TRUE(scheduler_.tasks.empty());
  }
}

TEST_F(LogonTaskTest, RefusalsAreFailures) {
  // This account's task exists and may not be removed: FAIL, though this
  // user's shared task goes anyway.
  scheduler_.tasks[logon_task_name(scheduler_.sid)] = {"<Task/>", scheduler_.sid, true, false};
  add_shared_task(scheduler_.sid);
  EXPECT_FALSE(disable());
  EXPECT_FALSE(has_shared_task());
  // Nor replaced.
  EXPECT_FALSE(enable());
  // No scheduler to ask.
  scheduler_.tasks.clear();
  scheduler_.reachable = false;
  EXPECT_FALSE(enable());
  EXPECT_FALSE(disable());
}

}  // namespace
}  // namespace zorel

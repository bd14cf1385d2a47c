// The real task scheduler (Wine's, when the tests run under Wine): what it
// keeps of a registered definition, and its answers as codes.
#define SECURITY_WIN32
#include "platform/task_scheduler.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <security.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "autostart/logon_task.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/win32_internal.h"
#include "support/xml_reader.h"

namespace zorel::platform {
namespace {

namespace fs = std::filesystem;
using test_support::XmlReader;

class ScheduledTaskTest : public ::testing::Test {
 protected:
  ~ScheduledTaskTest() override {
    std::error_code ec;
    fs::remove_all(stored(), ec);
    try {
      scheduler_.delete_task(name_);
    } catch (const std::system_error&) {
    }
  }
  // The scheduler keeps each task of its root folder as a file of that name.
  fs::path stored() const {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    return fs::path(std::wstring(dir, n)) / "Tasks" / utf8_path(name_);
  }
  // A name of its own, so that the launcher's task is never touched.
  const std::string name_ = "ZOREL prueba " + std::to_string(GetCurrentProcessId());
  TaskScheduler& scheduler_ = system_task_scheduler();
};

std::string decode_stored(const std::string& bytes) {
  if (bytes.starts_with("\xFF\xFE")) {
    std::wstring wide((bytes.size() - 2) / 2, L'\0');
    std::memcpy(wide.data(), bytes.data() + 2, wide.size() * 2);
    return win32::narrow(wide);
  }
  return bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
}

// The running user as older versions named it in a task.
std::string account_name() {
  wchar_t name[512];
  ULONG size = 512;
  EXPECT_TRUE(GetUserNameExW(NameSamCompatible, name, &size));
  return win32::narrow(std::wstring(name, size));
}

TEST_F(ScheduledTaskTest, RegisterReplaceAndRemoveTwice) {
  const std::string sid = scheduler_.user_sid();
  // A user's security identifier, which can be part of a task's name.
  EXPECT_TRUE(sid.starts_with("S-1-5-")) << sid;
  EXPECT_EQ(sid.find_first_not_of("S-0123456789"), std::string::npos) << sid;
  const std::string definition =
      task_definition(utf8_path(R"(C:\Archivos de programa\R&D <ñ>\ZOREL.exe)"), sid);
  ASSERT_EQ(scheduler_.register_task(name_, definition), 0);
  ASSERT_TRUE(fs::is_regular_file(stored()));
  // Registering again updates the task in place.
  ASSERT_EQ(scheduler_.register_task(name_, definition), 0);

  // Wine's store writes back only the settings (its triggers and actions
  // are dropped), so the settings are what can be seen here.
  const auto bytes = read_file(stored());
  ASSERT_TRUE(bytes.has_value());
  const std::string xml = decode_stored(*bytes);
  test_support::XmlDocument doc;
  ASSERT_NO_THROW(doc = XmlReader::parse(xml)) << xml;
  EXPECT_EQ(doc.root.path("RegistrationInfo/Author").text, sid) << xml;
  const auto& settings = doc.root.at("Settings");
  EXPECT_EQ(settings.at("DisallowStartIfOnBatteries").text, "false") << xml;
  EXPECT_EQ(settings.at("StopIfGoingOnBatteries").text, "false") << xml;
  EXPECT_EQ(settings.at("ExecutionTimeLimit").text, "PT0S") << xml;
  EXPECT_EQ(settings.at("MultipleInstancesPolicy").text, "IgnoreNew") << xml;
  EXPECT_EQ(settings.at("Priority").text, "4") << xml;

  EXPECT_EQ(scheduler_.delete_task(name_), TaskAnswer::kDone);
  EXPECT_FALSE(fs::exists(stored()));
  // Nothing left to remove is told by its code, not by an error.
  EXPECT_EQ(scheduler_.delete_task(name_), TaskAnswer::kNotFound);
}

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"); }

// A task principal's UserId is the running user whether it names the user
// by security identifier or by account, as older versions did.
TEST(NamesRunningUser, BySecurityIdentifierOrAccount) {
  const std::string sid = system_task_scheduler().user_sid();
  const std::string account = account_name();
  const std::string user = account.substr(account.find('\\') + 1);
  const struct {
    std::string user_id;
    bool running_user;
  } cases[] = {
      {sid, true},
      {account, true},
      {user, true},
      {"S-1-5-21-1004336348-1177238915-682003330-1002", false},
      {"S-1-5-18", false},
      {account + "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user_id);
    EXPECT_EQ(win32::names_running_user(win32::widen(c.user_id)), c.running_user);
  }
}

TEST_F(ScheduledTaskTest, OwnerReadFromThePrincipal) {
  EXPECT_EQ(scheduler_.task_owner(name_).answer, TaskAnswer::kNotFound);
  ASSERT_EQ(scheduler_.register_task(
                name_, task_definition(utf8_path(R"(C:\Z\ZOREL.exe)"), scheduler_.user_sid())),
            0);
  const TaskOwner owner = scheduler_.task_owner(name_);
  EXPECT_EQ(owner.answer, TaskAnswer::kDone);
  // Wine keeps no principal (its IPrincipal has no UserId), so there the
  // task is nobody's.
  EXPECT_EQ(owner.running_user, !under_wine());
}

TEST_F(ScheduledTaskTest, RefusalsAreErrors) {
  // A definition the scheduler cannot read.
  EXPECT_THROW(scheduler_.register_task(name_, "<Task><Settings>"), std::system_error);
  // Something that is there under the task's name and cannot be replaced
  // or removed.
  fs::create_directories(stored() / "dentro");
  EXPECT_THROW(
      scheduler_.register_task(name_, task_definition(utf8_path(R"(C:\Z\ZOREL.exe)"), scheduler_.user_sid())),
      std::system_error);
  EXPECT_THROW(scheduler_.delete_task(name_), std::system_error);
}

}  // namespace
}  // namespace zorel::platform

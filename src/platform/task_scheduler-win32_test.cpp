// The real task scheduler (Wine's, when the tests run under Wine): what it
// keeps of a registered definition, and its answers as codes.
#include "platform/task_scheduler.h"

#include <gtest/gtest.h>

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
      delete_scheduled_task(name_);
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
};

std::string decode_stored(const std::string& bytes) {
  if (bytes.starts_with("\xFF\xFE")) {
    std::wstring wide((bytes.size() - 2) / 2, L'\0');
    std::memcpy(wide.data(), bytes.data() + 2, wide.size() * 2);
    return win32::narrow(wide);
  }
  return bytes.starts_with("\xEF\xBB\xBF") ? bytes.substr(3) : bytes;
}

TEST_F(ScheduledTaskTest, RegisterReplaceAndRemoveTwice) {
  const std::string account = scheduler_account();
  // The scheduler names accounts with their domain or machine.
  EXPECT_NE(account.find('\\'), std::string::npos) << account;
  const std::string definition =
      task_definition(utf8_path(R"(C:\Archivos de programa\R&D <ñ>\ZOREL.exe)"), account);
  ASSERT_NO_THROW(register_scheduled_task(name_, definition));
  ASSERT_TRUE(fs::is_regular_file(stored()));
  // Registering again replaces the task.
  ASSERT_NO_THROW(register_scheduled_task(name_, definition));

  // Wine's store writes back only the settings (its triggers and actions
  // are dropped), so the settings are what can be seen here.
  const auto bytes = read_file(stored());
  ASSERT_TRUE(bytes.has_value());
  const std::string xml = decode_stored(*bytes);
  test_support::XmlDocument doc;
  ASSERT_NO_THROW(doc = XmlReader::parse(xml)) << xml;
  // The account went in escaped and came back whole.
  EXPECT_EQ(doc.root.path("RegistrationInfo/Author").text, account) << xml;
  const auto& settings = doc.root.at("Settings");
  EXPECT_EQ(settings.at("DisallowStartIfOnBatteries").text, "false") << xml;
  EXPECT_EQ(settings.at("StopIfGoingOnBatteries").text, "false") << xml;
  EXPECT_EQ(settings.at("ExecutionTimeLimit").text, "PT0S") << xml;
  EXPECT_EQ(settings.at("MultipleInstancesPolicy").text, "IgnoreNew") << xml;

  EXPECT_TRUE(delete_scheduled_task(name_));
  EXPECT_FALSE(fs::exists(stored()));
  // Nothing left to remove is told by its code, not by an error.
  EXPECT_FALSE(delete_scheduled_task(name_));
}

TEST_F(ScheduledTaskTest, RefusalsAreErrors) {
  // A definition the scheduler cannot read.
  EXPECT_THROW(register_scheduled_task(name_, "<Task><Settings>"), std::system_error);
  // Something that is there under the task's name and cannot be replaced
  // or removed.
  fs::create_directories(stored() / "dentro");
  EXPECT_THROW(register_scheduled_task(name_, task_definition(utf8_path(R"(C:\Z\ZOREL.exe)"),
                                                              scheduler_account())),
               std::system_error);
  EXPECT_THROW(delete_scheduled_task(name_), std::system_error);
}

}  // namespace
}  // namespace zorel::platform

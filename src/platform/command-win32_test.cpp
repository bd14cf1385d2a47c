#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/command.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/win32_internal.h"

#include <tlhelp32.h>  // after windows.h, which it needs

namespace zorel::platform {
namespace {

constexpr const char* kHelperFilter = "--gtest_filter=ToolHelper.ActsAsAsked";

// Not a test of its own: the tool that the tests below run (this very
// executable, filtered down to this case), doing what ZOREL_TEST_TOOL says.
TEST(ToolHelper, ActsAsAsked) {
  wchar_t mode[32];
  if (!GetEnvironmentVariableW(L"ZOREL_TEST_TOOL", mode, 32))
    GTEST_SKIP() << "only runs as a tool of the tests below";
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  auto write = [&](const std::string& bytes) {
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  };
  const std::wstring m = mode;
  if (m == L"oem") {
    // As the system's older tools write when their output is not a console.
    const std::wstring text = L"<Ñandú>";
    char bytes[64];
    const int n = WideCharToMultiByte(GetOEMCP(), 0, text.data(), static_cast<int>(text.size()),
                                      bytes, sizeof bytes, nullptr, nullptr);
    write(std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0));
  } else if (m == L"utf8") {
    write("<Ñandú € 𝄞>");
  } else if (m == L"sleep") {
    Sleep(60000);
  }
}

// Sets a variable of the launcher's own for one test; the tool inherits it.
struct ScopedVar {
  explicit ScopedVar(const wchar_t* value) { SetEnvironmentVariableW(L"ZOREL_TEST_TOOL", value); }
  ~ScopedVar() { SetEnvironmentVariableW(L"ZOREL_TEST_TOOL", nullptr); }
};

std::optional<std::string> run_helper(const wchar_t* mode, std::optional<std::chrono::milliseconds> timeout = std::chrono::seconds(60)) {
  ScopedVar var(mode);
  return run_command(path_utf8(executable_path()), {kHelperFilter}, timeout);
}

TEST(RunCommand, ToolFoundOnTheSearchPathWithOutputAndErrorsTogether) {
  // The sweep's shape: one argument with blanks for cmd itself, whose
  // double blank survives only if it arrived as one piece.
  EXPECT_EQ(run_command("cmd", {"/c", "echo uno  y&echo dos>&2&echo tres"}, std::chrono::seconds(30)),
            "uno  y\r\ndos\r\ntres\r\n");
}

TEST(RunCommand, FileNamedLikeTheToolInTheWorkingFolderDoesNotStandIn) {
  // The launcher works in its install root; a stray "cmd.exe" there must not
  // run in place of the system's own. The stray one is a copy of this
  // executable, told through its inherited environment to run only the
  // helper above, which prints its own mark.
  std::random_device rd;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zorel-herramienta-" + std::to_string(rd()));
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(executable_path(), folder / "cmd.exe");
  ScopedVar mode(L"utf8");
  SetEnvironmentVariableW(L"GTEST_FILTER", L"ToolHelper.ActsAsAsked");
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  const bool moved = SetCurrentDirectoryW(folder.c_str());
  const auto output = run_command("cmd", {"/c", "echo el de verdad"}, std::chrono::seconds(30));
  SetCurrentDirectoryW(previous);
  SetEnvironmentVariableW(L"GTEST_FILTER", nullptr);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  ASSERT_TRUE(moved);
  EXPECT_EQ(output, "el de verdad\r\n");
}

TEST(RunCommand, MissingToolGivesNothing) {
  EXPECT_EQ(run_command("zorel-herramienta-que-no-existe", {"/?"}, std::chrono::seconds(30)), std::nullopt);
}

TEST(RunCommand, OutputLargerThanThePipeIsReadWhileWaiting) {
  // About 300 KB: a reader that only read after the end would leave the
  // tool blocked on a full pipe until the time limit.
  const auto output = run_command(
      "cmd",
      {"/c",
       "for /l %i in (1,1,5000) do @echo 0123456789012345678901234567890123456789012345678901"},
      std::chrono::seconds(120));
  ASSERT_TRUE(output);
  EXPECT_EQ(output->size(), 5000u * 54u);
}

TEST(RunCommand, OutputIsDecodedFromTheOemCodePageUnlessItIsUtf8) {
  const auto oem = run_helper(L"oem");
  ASSERT_TRUE(oem);
  EXPECT_NE(oem->find("<Ñandú>"), std::string::npos) << *oem;
  const auto utf8 = run_helper(L"utf8");
  ASSERT_TRUE(utf8);
  EXPECT_NE(utf8->find("<Ñandú € 𝄞>"), std::string::npos) << *utf8;
}

// The processes this one has started that still run this executable.
std::vector<DWORD> own_helpers() {
  std::vector<DWORD> found;
  win32::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return found;
  const std::wstring self = executable_path().filename().wstring();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.h, &entry); more;
       more = Process32NextW(snapshot.h, &entry))
    if (entry.th32ParentProcessID == GetCurrentProcessId() &&
        CompareStringOrdinal(entry.szExeFile, -1, self.c_str(), -1, TRUE) == CSTR_EQUAL)
      found.push_back(entry.th32ProcessID);
  return found;
}

TEST(RunCommand, TimeLimitGivesNothingAndEndsTheTool) {
  EXPECT_EQ(run_helper(L"sleep", std::chrono::seconds(1)), std::nullopt);
  // The tool was ended, not left sleeping: whatever is still listed is on
  // its way out.
  for (DWORD pid : own_helpers()) {
    win32::Handle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!process) continue;
    EXPECT_EQ(WaitForSingleObject(process.h, 20000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "tool " << pid << " still runs";
  }
}

}  // namespace
}  // namespace zorel::platform

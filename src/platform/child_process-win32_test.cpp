#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/child_process.h"
#include "platform/process_handle.h"
#include "platform/process_control.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/win32_internal.h"
#include "process/termination.h"
#include "support/eventually.h"

namespace zorel::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSleepVar = "ZOREL_TEST_SLEEP_SECONDS";
constexpr const char* kSleeperFilter = "--gtest_filter=ChildProcessWin32Helper.SleepsWhenAsked";

// Not a test of its own: the long-running child that the tests below start
// (this very executable, filtered down to this case). Windows has no sleep
// tool, and cmd.exe has none either.
TEST(ChildProcessWin32Helper, SleepsWhenAsked) {
  wchar_t value[32];
  if (!GetEnvironmentVariableW(L"ZOREL_TEST_SLEEP_SECONDS", value, 32))
    GTEST_SKIP() << "only runs as a child of the tests below";
  Sleep(static_cast<DWORD>(std::stoi(value)) * 1000);
}

fs::path system_folder() {
  wchar_t buf[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  return fs::path(std::wstring(buf, n));
}

// cmd.exe writes files in its console's code page, not in UTF-8; the
// hidden console of a child started without a window begins in the OEM one.
std::string from_oem(const std::string& bytes) {
  const UINT cp = GetOEMCP();
  std::wstring wide(bytes.size(), L'\0');
  const int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()),
                                    wide.data(), static_cast<int>(wide.size()));
  return win32::narrow(std::wstring_view(wide.data(), n > 0 ? static_cast<std::size_t>(n) : 0));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    const unsigned long long tag = (static_cast<unsigned long long>(rd()) << 32) | rd();
    // Blanks and a non-ASCII letter, as in a real user's profile.
    path_ = fs::temp_directory_path() / utf8_path("zorel hijo ñ " + std::to_string(tag));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Never leaves a child running behind a failed assertion.
struct Reaper {
  std::unique_ptr<ChildProcess> child;
  ~Reaper() {
    if (child && !child->poll()) {
      child->kill();
      child->wait(std::chrono::seconds(10));
    }
  }
  ChildProcess* operator->() const { return child.get(); }
};

class ChildProcessWin32Test : public ::testing::Test {
 protected:
  SpawnOptions cmd(const std::string& script) {
    SpawnOptions options;
    options.program = system_folder() / "cmd.exe";
    options.args = {"/c", script};
    options.env = EnvBlock({{"SystemRoot", path_utf8(system_folder().parent_path())}});
    options.no_window = true;
    return options;
  }

  // This executable, sleeping `seconds` as the helper case above.
  SpawnOptions sleeper(int seconds) {
    SpawnOptions options;
    options.program = executable_path();
    options.args = {kSleeperFilter};
    options.env = current_env();
    options.env.set(kSleepVar, std::to_string(seconds));
    options.output = &sleeper_out_;
    options.no_window = true;
    return options;
  }

  std::string output() const {
    auto bytes = read_file(out_path_);
    return bytes ? *bytes : std::string("<missing>");
  }

  TempDir tmp_;
  const fs::path out_path_ = tmp_.path() / "salida.log";
  OutputFile sleeper_out_{tmp_.path() / "dormilón.log"};
};

TEST_F(ChildProcessWin32Test, ExitCodeOfTheChild) {
  Reaper child{spawn(cmd("exit 3"))};
  EXPECT_GT(child->pid(), 0);
  EXPECT_EQ(child->wait(std::chrono::seconds(30)), 3);
}

TEST_F(ChildProcessWin32Test, EnvironmentIsExactlyTheBlockGiven) {
  // A variable of the launcher's own that the block leaves out.
  struct Leak {
    Leak() { set_env("ZOREL_CHILD_TEST_LEAK", "no debe pasar"); }
    ~Leak() { unset_env("ZOREL_CHILD_TEST_LEAK"); }
  } leak;
  ASSERT_TRUE(get_env("ZOREL_CHILD_TEST_LEAK"));
  OutputFile out(out_path_);
  // Given out of order and in mixed case (the system wants the block sorted
  // without regard to case): every name arrives with its own spelling.
  SpawnOptions options = cmd("set");
  options.env = EnvBlock({{"zorel_minusculas", "b"},
                          {"ZOREL_TEXTO", "Ñandú con espacios"},
                          {"ZOREL_A", "uno"},
                          {"Path", path_utf8(system_folder())},
                          {"MAL=NOMBRE", "no cabe"},
                          {"", "sin nombre"}});
  options.output = &out;
  Reaper child{spawn(options)};
  ASSERT_EQ(child->wait(std::chrono::seconds(30)), 0);

  // cmd.exe and the system add a few variables of their own (COMSPEC,
  // PROMPT, SystemRoot; Wine its WINE* settings); of ours there must be
  // exactly the valid entries given, with their spelling.
  std::vector<std::string> ours;
  for (const std::string& line : lines_of(from_oem(output())))
    if (text::ascii_lower(line).starts_with("zorel") ||
        text::ascii_lower(line).starts_with("path="))
      ours.push_back(line);
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours,
            (std::vector<std::string>{"Path=" + path_utf8(system_folder()), "ZOREL_A=uno",
                                      "ZOREL_TEXTO=Ñandú con espacios", "zorel_minusculas=b"}))
      << output();
}

TEST_F(ChildProcessWin32Test, WorkingFolderIsHonoured) {
  const fs::path work = tmp_.path() / utf8_path("carpeta de trabajo ñ");
  fs::create_directories(work);
  OutputFile out(out_path_);
  SpawnOptions options = cmd("cd");
  options.working_dir = work;
  options.output = &out;
  Reaper child{spawn(options)};
  ASSERT_EQ(child->wait(std::chrono::seconds(30)), 0);
  const std::vector<std::string> lines = lines_of(from_oem(output()));
  ASSERT_EQ(lines.size(), 1u) << output();
  EXPECT_TRUE(fs::equivalent(utf8_path(lines[0]), work)) << lines[0];
}

TEST_F(ChildProcessWin32Test, OutputAndErrorsLandInOrderAfterWhatWasWritten) {
  OutputFile out(out_path_);
  // The launcher writes the log's header before the start; the child goes on
  // after it instead of writing over it.
  out.write("cabecera\r\n");
  SpawnOptions options = cmd("echo uno&echo dos>&2&echo tres");
  options.output = &out;
  Reaper child{spawn(options)};
  ASSERT_EQ(child->wait(std::chrono::seconds(30)), 0);
  out.write("pie\r\n");
  EXPECT_EQ(output(), "cabecera\r\nuno\r\ndos\r\ntres\r\npie\r\n");
}

TEST_F(ChildProcessWin32Test, MissingProgramThrowsNamingIt) {
  const fs::path missing = tmp_.path() / utf8_path("no existe") / utf8_path("pitón.exe");
  SpawnOptions options;
  options.program = missing;
  try {
    spawn(options);
    ADD_FAILURE() << "a missing program started";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find(path_utf8(missing)), std::string::npos) << e.what();
  }
}

TEST_F(ChildProcessWin32Test, BoundedWaitGivesNothingWhileTheChildRunsAndTerminateEndsIt) {
  Reaper child{spawn(sleeper(60))};
  EXPECT_EQ(child->poll(), std::nullopt);
  EXPECT_EQ(child->wait(std::chrono::milliseconds(200)), std::nullopt);
  EXPECT_EQ(child->poll(), std::nullopt);
  child->terminate();
  EXPECT_EQ(child->wait(std::chrono::seconds(30)), 1);
  // Ending an ended child again is harmless and changes nothing.
  child->kill();
  EXPECT_EQ(child->poll(), 1);
  EXPECT_EQ(child->wait(std::nullopt), 1);
}

TEST_F(ChildProcessWin32Test, UnboundedWaitEndsWhenTheLauncherIsInterrupted) {
  install_interrupt_handler();
  const HANDLE interrupted = win32::interrupt_event();
  ASSERT_NE(interrupted, nullptr);
  Reaper child{spawn(sleeper(60))};
  SetEvent(interrupted);
  EXPECT_THROW(child->wait(std::nullopt), Interrupted);
  // The event stays set for the rest of a real run; the other cases of this
  // process must not see it.
  ResetEvent(interrupted);
  EXPECT_EQ(child->poll(), std::nullopt);
}

TEST_F(ChildProcessWin32Test, OnlyTheStandardHandlesAreInherited) {
  // An inheritable handle of the launcher's own, such as a library may leave
  // behind: had the child inherited it, the pipe would stay open while the
  // child runs.
  HANDLE read_end = nullptr, write_end = nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  win32::Handle reader(read_end);
  win32::Handle writer(write_end);
  Reaper child{spawn(sleeper(60))};
  writer.reset();
  DWORD available = 0;
  EXPECT_FALSE(PeekNamedPipe(reader.h, nullptr, 0, nullptr, &available, nullptr))
      << "the child holds the launcher's pipe";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_EQ(child->poll(), std::nullopt);
}

// Processes held by a handle: seen, timed and stopped as the one process
// they were opened on.
TEST_F(ChildProcessWin32Test, ProcessHandleSeesWaitsAndStopsWithTheSignalsNumber) {
  EXPECT_EQ(ProcessHandle::open(0), nullptr);
  Reaper child{spawn(sleeper(60))};
  const auto held = ProcessHandle::open(child->pid());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->pid(), child->pid());
  EXPECT_LT(held->age(), std::chrono::seconds(30));
  EXPECT_EQ(ProcessHandle::open(child->pid())->start(), held->start());
  EXPECT_FALSE(held->ended());
  EXPECT_FALSE(held->wait(std::chrono::milliseconds(50)));
  EXPECT_TRUE(held->signal(StopSignal::terminate));
  EXPECT_TRUE(held->wait(std::chrono::seconds(30)));
  EXPECT_EQ(child->wait(std::chrono::seconds(30)), 15);
  EXPECT_EQ(ProcessHandle::open(child->pid()), nullptr);
}

// Where taskkill ends nothing (Wine's rejects /T), the handle ends it.
TEST_F(ChildProcessWin32Test, StopPidEndsTheProcess) {
  Reaper child{spawn(sleeper(60))};
  zorel::_stop_pid(child->pid());
  // taskkill /F ends it with 1; its fall-back, the handle, with 15.
  const auto code = child->wait(std::chrono::seconds(30));
  ASSERT_TRUE(code);
  EXPECT_TRUE(*code == 1 || *code == 15) << *code;
}

TEST(StartDetachedWin32, RunsInTheFolderWithOurEnvironment) {
  TempDir tmp;
  const fs::path work = tmp.path() / "raiz";
  fs::create_directories(work);
  struct Var {
    Var() { set_env("ZOREL_DETACHED_TEST", "heredada"); }
    ~Var() { unset_env("ZOREL_DETACHED_TEST"); }
  } var;
  // Written under another name and renamed, so that a complete report is
  // all the test can see.
  start_detached(system_folder() / "cmd.exe",
                 {"/d", "/c", "cd > informe.tmp & echo %ZOREL_DETACHED_TEST%>> informe.tmp & ren informe.tmp informe.txt"},
                 work);
  const fs::path report = work / "informe.txt";
  test_support::eventually([&] { return fs::exists(report); }, std::chrono::seconds(20));
  const auto text = read_file(report);
  ASSERT_TRUE(text) << "the program did not run";
  const auto lines = lines_of(from_oem(*text));
  ASSERT_EQ(lines.size(), 2u) << *text;
  // cmd.exe writes the folder in its console's code page, so only its
  // ASCII end is compared.
  EXPECT_TRUE(text::trim(lines[0]).ends_with("\\raiz")) << lines[0];
  EXPECT_EQ(text::trim(lines[1]), "heredada");
}

TEST(StartDetachedWin32, MissingProgramCarriesTheSystemsReason) {
  TempDir tmp;
  try {
    start_detached(tmp.path() / "ZOREL.exe", {}, tmp.path());
    ADD_FAILURE() << "the start did not fail";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ERROR_FILE_NOT_FOUND) << e.what();
    EXPECT_FALSE(e.code().message().empty());
  }
}

}  // namespace
}  // namespace zorel::platform

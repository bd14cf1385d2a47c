#include "platform/child_process.h"

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/temp_dir.h"

// These tests start /bin/sh and friends, so they are for POSIX systems only.
#ifndef _WIN32

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"

namespace zorel::platform {
namespace {

namespace fs = std::filesystem;

using test_support::eventually;
using test_support::TempDir;

// Never leaves a child running behind a failed assertion.
struct Reaper {
  std::unique_ptr<ChildProcess> child;
  ~Reaper() {
    if (child && !child->poll()) {
      child->kill();
      child->wait(std::chrono::seconds(5));
    }
  }
  ChildProcess* operator->() const { return child.get(); }
};

class ChildProcessTest : public ::testing::Test {
 protected:
  // /bin/sh -c `script`, with a small environment of its own.
  SpawnOptions shell(const std::string& script) {
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", script};
    options.env = EnvBlock({{"PATH", "/usr/bin:/bin"}});
    return options;
  }

  std::string output() const {
    auto bytes = read_file(out_path_);
    return bytes ? *bytes : std::string("<missing>");
  }

  TempDir tmp_;
  const fs::path out_path_ = tmp_.path() / "salida.log";
};

TEST_F(ChildProcessTest, ExitCodeOfTheChild) {
  Reaper child{spawn(shell("exit 3"))};
  EXPECT_GT(child->pid(), 0);
  EXPECT_EQ(child->wait(std::chrono::seconds(10)), 3);
}

TEST_F(ChildProcessTest, EndBySignalIs128PlusTheSignal) {
  Reaper killed{spawn(shell("exec sleep 30"))};
  killed->kill();
  EXPECT_EQ(killed->wait(std::chrono::seconds(10)), 137);

  Reaper terminated{spawn(shell("exec sleep 30"))};
  terminated->terminate();
  EXPECT_EQ(terminated->wait(std::chrono::seconds(10)), 143);
}

TEST_F(ChildProcessTest, EnvironmentIsExactlyTheBlockGiven) {
  // A variable of the launcher's own that the block leaves out.
  struct Leak {
    Leak() { set_env("ZOREL_CHILD_TEST_LEAK", "no debe pasar"); }
    ~Leak() { unset_env("ZOREL_CHILD_TEST_LEAK"); }
  } leak;
  ASSERT_TRUE(get_env("ZOREL_CHILD_TEST_LEAK"));
  OutputFile out(out_path_);
  SpawnOptions options;
  options.program = "/usr/bin/env";
  options.env = EnvBlock({{"ZOREL_A", "uno"}, {"ZOREL_VACIO", ""}, {"ZOREL_TEXTO", "Ñandú con espacios"}});
  options.output = &out;
  Reaper child{spawn(options)};
  ASSERT_EQ(child->wait(std::chrono::seconds(10)), 0);

  std::vector<std::string> lines;
  const std::string text = output();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"ZOREL_A=uno", "ZOREL_TEXTO=Ñandú con espacios",
                                             "ZOREL_VACIO="}));
}

TEST_F(ChildProcessTest, WorkingFolderIsHonoured) {
  const fs::path work = tmp_.path() / "trabajo";
  fs::create_directories(work);
  OutputFile out(out_path_);
  SpawnOptions options = shell("pwd -P");
  options.working_dir = work;
  options.output = &out;
  Reaper child{spawn(options)};
  ASSERT_EQ(child->wait(std::chrono::seconds(10)), 0);
  EXPECT_EQ(output(), fs::canonical(work).string() + "\n");
}

TEST_F(ChildProcessTest, OutputAndErrorsLandInOrderAfterWhatWasWritten) {
  OutputFile out(out_path_);
  // The launcher writes the log's header before the start; the child goes on
  // after it instead of writing over it.
  out.write("cabecera\n");
  SpawnOptions options = shell("echo uno; echo dos >&2; echo tres");
  options.output = &out;
  Reaper child{spawn(options)};
  ASSERT_EQ(child->wait(std::chrono::seconds(10)), 0);
  out.write("pie\n");
  EXPECT_EQ(output(), "cabecera\nuno\ndos\ntres\npie\n");
}

TEST_F(ChildProcessTest, MissingProgramThrowsNamingIt) {
  const fs::path missing = tmp_.path() / "no_existe" / "python.exe";
  SpawnOptions options;
  options.program = missing;
  try {
    spawn(options);
    ADD_FAILURE() << "a missing program started";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
  }
}

// A step of the start's set-up that fails stops the start, as a failed
// start does: the child must not run with its output lost.
TEST_F(ChildProcessTest, OutputThatCannotBeHandedOnStopsTheStart) {
  OutputFile out(out_path_);
  out.close();
  SpawnOptions options = shell("echo perdido");
  options.output = &out;
  try {
    Reaper child{spawn(options)};
    ADD_FAILURE() << "the child started without its output";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::make_error_code(std::errc::bad_file_descriptor)) << e.what();
    EXPECT_NE(std::string(e.what()).find("/bin/sh"), std::string::npos) << e.what();
  }
}

TEST_F(ChildProcessTest, BoundedWaitGivesNothingWhileTheChildRuns) {
  Reaper child{spawn(shell("exec sleep 30"))};
  EXPECT_EQ(child->poll(), std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(child->wait(std::chrono::milliseconds(100)), std::nullopt);
  // It did wait, rather than merely look.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(child->poll(), std::nullopt);
  child->terminate();
  EXPECT_EQ(child->wait(std::chrono::seconds(10)), 143);
}

// The launcher holds the start lock while it starts the organism; the
// organism must not keep it once the launcher lets go.
TEST_F(ChildProcessTest, LockHeldWhileTheChildStartsIsNotTheChilds) {
  const fs::path path = tmp_.path() / "zorel.lock";
  std::optional<FileLock> lock(std::in_place, path, std::chrono::milliseconds(0));
  ASSERT_TRUE(lock->held());
  Reaper child{spawn(shell("exec sleep 30"))};
  lock.reset();
  FileLock again(path, std::chrono::milliseconds(0));
  EXPECT_TRUE(again.held());
  EXPECT_EQ(child->poll(), std::nullopt);
}

TEST_F(ChildProcessTest, PollGivesTheSameCodeAfterTheEnd) {
  Reaper child{spawn(shell("exit 5"))};
  std::optional<int> code;
  eventually([&] { return (code = child->poll()).has_value(); }, std::chrono::seconds(10),
             std::chrono::milliseconds(50));
  EXPECT_EQ(code, 5);
  // The child is reaped once; later questions keep the same answer.
  EXPECT_EQ(child->poll(), 5);
  EXPECT_EQ(child->wait(std::chrono::milliseconds(0)), 5);
  EXPECT_EQ(child->wait(std::nullopt), 5);
  // Signalling an ended child is harmless.
  child->terminate();
  child->kill();
  EXPECT_EQ(child->poll(), 5);
}

TEST(StartDetached, RunsInTheFolderWithoutArgumentsAndWithOurEnvironment) {
  TempDir tmp;
  const fs::path work = tmp.path() / "raíz de instalación";
  fs::create_directories(work);
  const fs::path program = tmp.path() / "ZOREL";
  // Written under another name and renamed, so that a complete report is
  // all the test can see.
  write_file(program,
             "#!/bin/sh\n"
             "{ pwd -P; echo \"$#\"; echo \"$ZOREL_DETACHED_TEST\"; } > informe.tmp && mv informe.tmp informe.txt\n");
  fs::permissions(program, fs::perms::owner_all);
  struct Var {
    Var() { set_env("ZOREL_DETACHED_TEST", "heredada ñ"); }
    ~Var() { unset_env("ZOREL_DETACHED_TEST"); }
  } var;

  start_detached(program, {}, work);
  // Nothing of it is left for us to reap: it is not our child any more.
  int status = 0;
  errno = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  const fs::path report = work / "informe.txt";
  eventually([&] { return fs::exists(report); }, std::chrono::seconds(10));
  auto text = read_file(report);
  ASSERT_TRUE(text) << "the program did not run";
  EXPECT_EQ(*text, fs::canonical(work).string() + "\n0\nheredada ñ\n");
}

TEST(StartDetached, FailuresCarryTheSystemsReason) {
  TempDir tmp;
  const fs::path not_executable = tmp.path() / "ZOREL";
  write_file(not_executable, "#!/bin/sh\n");
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path runnable = "/bin/true";
  struct Case {
    const char* name;
    fs::path program, folder;
    std::errc expected;
  };
  const Case cases[] = {
      {"program missing", tmp.path() / "no_existe", tmp.path(), std::errc::no_such_file_or_directory},
      {"program not executable", not_executable, tmp.path(), std::errc::permission_denied},
      {"folder missing", runnable, tmp.path() / "no_existe", std::errc::no_such_file_or_directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      start_detached(c.program, {}, c.folder);
      ADD_FAILURE() << "the start did not fail";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::make_error_code(c.expected)) << e.what();
    }
  }
}

}  // namespace
}  // namespace zorel::platform

#endif  // _WIN32

// Opening a page or a document: the program named by BROWSER, else
// xdg-open, looked up in PATH and started detached with its output
// discarded.
#include "platform/desktop.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/file.h"
#include "support/env_guard.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace zorel::platform {
namespace {

namespace fs = std::filesystem;
using test_support::EnvGuard;
using test_support::eventually;
using test_support::TempDir;

class DesktopPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin());
    set_env("PATH", bin().string() + ":/usr/bin:/bin");
    unset_env("BROWSER");
  }

  fs::path bin() const { return tmp_.path() / "bin"; }
  fs::path report_file() const { return tmp_.path() / "informe.txt"; }

  // A program `name` in the folder first on PATH that reports its name, its
  // arguments and where its standard streams lead. The report is written
  // under another name and renamed, so that only a complete one is seen.
  void fake_program(const std::string& name) {
    const fs::path program = bin() / name;
    const std::string out = report_file().string();
    write_file(program, "#!/bin/sh\n"
                        "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                        "ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
                        "pipe=default; [ $(( 0x$ignored >> 12 & 1 )) = 1 ] && pipe=ignored\n"
                        "{ echo " + name + "; echo \"$#\"; printf '%s\\n' \"$@\" \"$streams\" \"SIGPIPE $pipe\"; } > '" + out + ".tmp'\n"
                        "mv '" + out + ".tmp' '" + out + "'\n");
    fs::permissions(program, fs::perms::owner_all);
  }

  std::optional<std::string> report() {
    eventually([&] { return fs::exists(report_file()); }, std::chrono::seconds(10));
    return try_read_file(report_file());
  }

  EnvGuard env_{{"BROWSER", "PATH"}};
  TempDir tmp_;
};

TEST_F(DesktopPosixTest, TheRightProgramGetsThePageOrDocumentAndIsNotOurChild) {
  fake_program("navegador");
  fake_program("xdg-open");
  const std::string page = "http://localhost:9100/";
  const fs::path document = tmp_.path() / "carpeta con espacio" / "MANUAL ñandú.pdf";
  const struct {
    const char* name;
    std::optional<std::string> browser;
    bool document;
    std::string program, argument;
  } cases[] = {
      {"page with BROWSER set", "navegador", false, "navegador", page},
      {"page with BROWSER empty", "", false, "xdg-open", page},
      {"page without BROWSER", std::nullopt, false, "xdg-open", page},
      {"document, BROWSER aside", "navegador", true, "xdg-open", document.string()},
  };
  // The launcher ignores SIGPIPE for itself; what it opens must not
  // inherit that.
  struct IgnoredPipe {
    void (*before)(int) = ::signal(SIGPIPE, SIG_IGN);
    ~IgnoredPipe() { ::signal(SIGPIPE, before); }
  } ignored_pipe;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(report_file());
    if (c.browser)
      set_env("BROWSER", *c.browser);
    else
      unset_env("BROWSER");
    EXPECT_TRUE(c.document ? open_document(document) : open_url(page));
    // Nothing is left for us to reap: the program is not our child.
    int status = 0;
    errno = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(report(), c.program + "\n1\n" + c.argument + "\n/dev/null\n/dev/null\n/dev/null\nSIGPIPE default\n");
  }
}

TEST_F(DesktopPosixTest, AProgramThatCannotRunIsReportedAsNotOpened) {
  const fs::path not_executable = bin() / "sin_permiso";
  write_file(not_executable, "#!/bin/sh\n");
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  const struct {
    const char* name;
    std::optional<std::string> browser;
    bool document;
  } cases[] = {
      {"BROWSER names no program", "no_existe", false},
      {"BROWSER names a file that is not executable", not_executable.string(), false},
      {"no xdg-open on PATH for a page", std::nullopt, false},
      {"no xdg-open on PATH for a document", std::nullopt, true},
  };
  set_env("PATH", bin().string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.browser)
      set_env("BROWSER", *c.browser);
    else
      unset_env("BROWSER");
    EXPECT_FALSE(c.document ? open_document(tmp_.path() / "MANUAL.pdf") : open_url("http://localhost:9100/"));
  }
}

}  // namespace
}  // namespace zorel::platform

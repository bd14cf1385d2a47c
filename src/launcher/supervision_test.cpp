#include "launcher/supervision.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"

#ifndef _WIN32
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#endif

namespace zorel {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

// A child whose fate the test decides. `terminate` ends it with
// `code_on_terminate` (nothing: it goes on running), `kill` with 137.
class FakeChild final : public SupervisedProcess {
 public:
  std::optional<int> code;
  std::optional<int> code_on_terminate = 143;
  int polls = 0, terminates = 0, kills = 0;
  std::vector<std::optional<std::chrono::milliseconds>> waits;

  std::optional<int> pid() const override { return 4242; }
  std::optional<int> poll() override {
    ++polls;
    return code;
  }
  void terminate() override {
    ++terminates;
    if (!code) code = code_on_terminate;
  }
  void kill() override {
    ++kills;
    if (!code) code = 137;
  }
  std::optional<int> wait(std::optional<std::chrono::milliseconds> timeout) override {
    waits.push_back(timeout);
    return code;
  }
};

TEST(SupervisionModeTest, Table) {
  struct Case {
    bool background, console;
    SupervisionMode mode;
  };
  const Case cases[] = {
      {true, false, SupervisionMode::headless_wait},
      {true, true, SupervisionMode::console_wait},
      {false, true, SupervisionMode::console_wait},
      {false, false, SupervisionMode::status_window},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("background=") + (c.background ? "yes" : "no") +
                 " console=" + (c.console ? "yes" : "no"));
    EXPECT_EQ(supervision_mode(c.background, c.console), c.mode);
  }
}

// Windows gives exit codes as 32-bit unsigned values; the reports show them
// so, never as the negative number the same bits make as an int.
TEST(ExitCodeTextTest, Table) {
  const std::pair<int, const char*> cases[] = {
      {0, "0"},
      {3, "3"},
      {143, "143"},
      {static_cast<int>(0xC0000005u), "3221225477"},  // access violation
      {static_cast<int>(0xC000013Au), "3221225786"},  // Ctrl+C
      {-1, "4294967295"},
  };
  for (const auto& [code, text] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(exit_code_text(code), text);
  }
}

// ---------------------------------------------------------------------------
// remove_own_pid_file

TEST(RemoveOwnPidFileTest, Table) {
  struct Case {
    const char* name;
    std::optional<int> ended;  // nothing: the child still runs
    std::string content;
    bool deleted;
  };
  const Case cases[] = {
      {"own id and CR LF", 0, "4242\r\n", true},
      {"own id between blanks", 0, " \t4242  \n", true},
      {"non-ascii around", 0, "\xEF\xBB\xBF" "4242\xC3\xA9\r\n", true},
      {"non-ascii between the digits", 0, "42\xE2\x82\xAC" "42", true},
      {"ended by a signal", 137, "4242\n", true},
      {"another id", 0, "4243\n", false},
      {"a longer id", 0, "42421\n", false},
      {"a leading zero", 0, "04242\n", false},
      {"a sign", 0, "+4242\n", false},
      {"a second token", 0, "4242 7\n", false},
      {"empty", 0, "", false},
      {"still running", std::nullopt, "4242\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path pid_file = tmp.path() / "zorel.pid";
    platform::write_file(pid_file, c.content);
    FakeChild child;
    child.code = c.ended;
    remove_own_pid_file(child, pid_file);
    EXPECT_EQ(fs::exists(pid_file), !c.deleted);
    // Cleaning up never stops the child.
    EXPECT_EQ(child.terminates + child.kills, 0);
  }
}

TEST(RemoveOwnPidFileTest, MissingOrUnreadableFileIsNoFailure) {
  TempDir tmp;
  FakeChild child;
  child.code = 0;
  EXPECT_NO_THROW(remove_own_pid_file(child, tmp.path() / "zorel.pid"));
  EXPECT_FALSE(fs::exists(tmp.path() / "zorel.pid"));
  // A folder where the file should be is left alone.
  const fs::path folder = tmp.path() / "carpeta.pid";
  fs::create_directories(folder);
  EXPECT_NO_THROW(remove_own_pid_file(child, folder));
  EXPECT_TRUE(fs::is_directory(folder));
}

// ---------------------------------------------------------------------------
// The headless background wait
//
// Its failures end in the fatal report, which prompts on the console and
// reads a line: standard input is a pipe holding a few empty lines, so the
// report returns at once instead of pausing at end of input. That pipe is
// POSIX, and so are these tests.

#ifndef _WIN32

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A loopback port above the band: bound and closed again, so nothing
// listens there.
long long quiet_port() {
  asio::io_context io;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const unsigned short port = acceptor.local_endpoint().port();
    if (port > 9199) return port;
  }
  return 0;
}

// Listens on a loopback port above the band and never accepts: a probe's
// connection is left in the queue, where count_probes() finds it.
class SilentListener {
 public:
  SilentListener() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      acceptor_ = tcp::acceptor(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
      if (port() > 9199) break;
    }
  }
  long long port() const { return acceptor_.local_endpoint().port(); }
  int count_probes() {
    acceptor_.non_blocking(true);
    int n = 0;
    for (;;) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return n;
      ++n;
    }
  }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
};

class HeadlessWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display no error box can hold the test up.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      saved_env_.emplace_back(name, platform::get_env(name));
      platform::unset_env(name);
    }
    saved_stdin_ = ::dup(STDIN_FILENO);
    ASSERT_GE(saved_stdin_, 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "\n\n\n\n", 4), 4);
    ::close(fds[1]);
    ASSERT_GE(::dup2(fds[0], STDIN_FILENO), 0);
    ::close(fds[0]);
    log_path_ = tmp_.path() / ".zorel" / "zorel.log";
  }

  void TearDown() override {
    if (saved_stdin_ >= 0) {
      ::dup2(saved_stdin_, STDIN_FILENO);
      ::close(saved_stdin_);
    }
    for (const auto& [name, value] : saved_env_)
      if (value) platform::set_env(name, *value);
  }

  // Runs the wait with standard output and standard error captured; gives
  // its result and what it wrote on standard error.
  std::pair<int, std::string> run(FakeChild& child, long long port, std::chrono::milliseconds deadline) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int result = headless_background_wait(child, port, log_path_, deadline);
    std::string err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    return {result, std::move(err)};
  }

  std::string report(const std::string& first_line) const {
    return "ERROR: " + first_line + "\nRevisa el log:\n" + log_path_.string() + platform::kLineEnd;
  }

  TempDir tmp_;
  fs::path log_path_;
  int saved_stdin_ = -1;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

TEST_F(HeadlessWaitTest, ChildEndedWithAnErrorGivesItsCode) {
  SilentListener listener;
  FakeChild child;
  child.code = 3;
  const auto [result, err] = run(child, listener.port(), std::chrono::seconds(60));
  EXPECT_EQ(result, 3);
  EXPECT_EQ(err, report("ZOREL no pudo iniciar (código 3)."));
  // An ended child is neither asked over HTTP nor stopped.
  EXPECT_EQ(listener.count_probes(), 0);
  EXPECT_EQ(child.terminates + child.kills, 0);
}

TEST_F(HeadlessWaitTest, ChildEndedCleanlyWithoutAnswerFailsAtOnce) {
  SilentListener listener;
  FakeChild child;
  child.code = 0;
  const auto [result, err] = run(child, listener.port(), std::chrono::seconds(60));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(err, report("ZOREL no respondió por HTTP dentro de 60 segundos."));
  // No probe, so no waiting for the deadline either.
  EXPECT_EQ(listener.count_probes(), 0);
  EXPECT_EQ(child.terminates + child.kills, 0);
}

TEST_F(HeadlessWaitTest, ChildEndingCleanlyWhileProbedEndsTheWait) {
  const long long port = quiet_port();
  ASSERT_GT(port, 9199);
  // Runs through a few silent probes, then ends with 0.
  class EndsAfterPolls final : public SupervisedProcess {
   public:
    int polls = 0, stops = 0;
    std::optional<int> pid() const override { return 4242; }
    std::optional<int> poll() override {
      if (++polls > 3) return 0;
      return std::nullopt;
    }
    void terminate() override { ++stops; }
    void kill() override { ++stops; }
    std::optional<int> wait(std::optional<std::chrono::milliseconds>) override { return 0; }
  } child;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int result = headless_background_wait(child, port, log_path_, std::chrono::seconds(60));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(err, report("ZOREL no respondió por HTTP dentro de 60 segundos."));
  EXPECT_EQ(child.stops, 0);
  // A wait that went on to its deadline would ask well over a hundred times.
  EXPECT_LT(child.polls, 10);
}

TEST_F(HeadlessWaitTest, SilentChildIsStoppedAtTheDeadline) {
  const long long port = quiet_port();
  ASSERT_GT(port, 9199);
  FakeChild child;  // alive until stopped
  const auto [result, err] = run(child, port, std::chrono::seconds(1));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(err, report("ZOREL no respondió por HTTP dentro de 60 segundos."));
  EXPECT_EQ(child.terminates, 1);
  EXPECT_EQ(child.kills, 0);  // it ended within the grace
  ASSERT_EQ(child.waits.size(), 1u);
  EXPECT_EQ(child.waits[0], std::chrono::seconds(5));
}

#endif  // _WIN32

}  // namespace
}  // namespace zorel

#include "process/termination.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using std::nullopt;

using test_support::TempDir;

// ---------------------------------------------------------------------------
// The pid file's text

struct PidCase {
  const char* name;
  std::string bytes;
  std::optional<int> pid;
};

TEST(ParsePidTextTest, Table) {
  const PidCase cases[] = {
      {"id and line end", "4321\n", 4321},
      {"id and CR LF", "4321\r\n", 4321},
      {"bare id", "7", 7},
      {"leading blanks and a second token", "  \t 4321 5678\n", 4321},
      {"second token on its own line", "4321\r\n99\r\n", 4321},
      {"plus sign", "+42", 42},
      {"non-ascii between digit groups", "12\xC3\xA9" "34\n", 1234},
      {"non-ascii around", "\xEF\xBB\xBF" "42\xE2\x82\xAC", 42},
      {"zero", "0\n", nullopt},
      {"negative", "-5\n", nullopt},
      {"letters after digits", "12ab\n", nullopt},
      {"letters first", "abc 42\n", nullopt},
      {"empty", "", nullopt},
      {"only blanks", " \r\n\t", nullopt},
      {"only non-ascii", "\xC3\xA9\xC3\xA9", nullopt},
      {"decimal point", "42.0", nullopt},
      {"two signs", "+-42", nullopt},
      // No process has such an id; it must not wrap round to a small one
      // (2^32 + 1 would become 1).
      {"beyond any id", "4294967297", nullopt},
  };
  for (const PidCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_pid_text(c.bytes), c.pid);
  }
}

TEST(ReadPidTest, ReadsTheFileAndGivesNothingWhenItCannot) {
  TempDir tmp;
  const fs::path pid_file = tmp.path() / "zorel.pid";
  EXPECT_EQ(_read_pid(pid_file), nullopt);
  platform::write_file(pid_file, "  4321\r\n");
  EXPECT_EQ(_read_pid(pid_file), 4321);
  platform::write_file(pid_file, "-4321\r\n");
  EXPECT_EQ(_read_pid(pid_file), nullopt);
  // A folder in its place is unreadable, not a failure.
  EXPECT_EQ(_read_pid(tmp.path()), nullopt);
}

// ---------------------------------------------------------------------------
// _stop_proc

// Records every call; `poll` reports `ended`, and `wait` reports
// `wait_result`.
class FakeProcess final : public SupervisedProcess {
 public:
  std::optional<int> ended;
  std::optional<int> wait_result;
  bool terminate_throws = false;
  std::vector<std::string> calls;
  std::vector<std::optional<double>> wait_limits;

  std::optional<int> pid() const override { return 4242; }
  std::optional<int> poll() override {
    calls.push_back("poll");
    return ended;
  }
  void terminate() override {
    calls.push_back("terminate");
    if (terminate_throws) throw std::system_error(std::make_error_code(std::errc::permission_denied));
  }
  void kill() override { calls.push_back("kill"); }
  std::optional<int> wait(std::optional<double> timeout) override {
    calls.push_back("wait");
    wait_limits.push_back(timeout);
    return wait_result;
  }
};

using Calls = std::vector<std::string>;

TEST(StopProcTest, AlreadyEndedOnlyPolls) {
  FakeProcess proc;
  proc.ended = 0;  // a clean end is an end too
  _stop_proc(proc);
  EXPECT_EQ(proc.calls, (Calls{"poll"}));
}

TEST(StopProcTest, EndingWithinTheGraceIsNotKilled) {
  FakeProcess proc;
  proc.wait_result = 143;
  _stop_proc(proc);
  EXPECT_EQ(proc.calls, (Calls{"poll", "terminate", "wait"}));
  // The wait is bounded: the default grace is five seconds.
  ASSERT_EQ(proc.wait_limits.size(), 1u);
  EXPECT_EQ(proc.wait_limits[0], 5.0);
}

TEST(StopProcTest, WaitTimingOutKillsWithoutWaitingAgain) {
  FakeProcess proc;
  proc.wait_result = nullopt;
  _stop_proc(proc, 0.25);
  EXPECT_EQ(proc.calls, (Calls{"poll", "terminate", "wait", "kill"}));
  ASSERT_EQ(proc.wait_limits.size(), 1u);
  EXPECT_EQ(proc.wait_limits[0], 0.25);
}

TEST(StopProcTest, FailureOfTerminateGoesToTheCaller) {
  FakeProcess proc;
  proc.terminate_throws = true;
  EXPECT_THROW(_stop_proc(proc), std::system_error);
  EXPECT_EQ(proc.calls, (Calls{"poll", "terminate"}));
}


// The same awkward numbers every reader of decimal text meets, as the only
// content of a pid file: bytes outside ASCII are dropped before the id is
// read, so a digit of another script leaves nothing.
TEST(ParsePidTextTest, AwkwardNumbers) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"+5", 5},         {"-0", nullopt},  {" 7", 7},          {"7 ", 7},
      {"007", 7},        {"", nullopt},    {"99999999999999999999", nullopt},
      {"\u0663", nullopt},  // Arabic-Indic three
      {"1e3", nullopt},  {"0x10", nullopt}, {"2147483647", 2147483647}, {"2147483648", nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_pid_text(text), expected);
  }
}

}  // namespace
}  // namespace zorel

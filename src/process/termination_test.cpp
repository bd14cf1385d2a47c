/*
 * Drives _stop_proc against a scripted process that runs nothing and logs poll, terminate, wait
 * and kill by name, so a test can compare the whole sequence of steps at once. The tests take its
 * ways out in turn: already ended, ended within the grace, timed out, and terminate throwing. The
 * fake's fields are set before the call and its logs read afterwards.
 */
#include "process/termination.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace zorel {
namespace {

using std::nullopt;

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
  std::vector<std::optional<std::chrono::milliseconds>> wait_limits;

  // Not logged, so asking for the id would not disturb the compared sequences.
  std::optional<int> pid() const override { return 4242; }
  std::optional<int> poll() override {
    calls.push_back("poll");
    return ended;
  }
  void terminate() override {
    calls.push_back("terminate");
    // Thrown after the logging, so the failed attempt still shows in `calls`.
    if (terminate_throws) throw std::system_error(std::make_error_code(std::errc::permission_denied));
  }
  void kill() override { calls.push_back("kill"); }
  std::optional<int> wait(std::optional<std::chrono::milliseconds> timeout) override {
    calls.push_back("wait");
    wait_limits.push_back(timeout);
    // Returns at once whatever the limit, so a five-second grace costs the test no time.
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
  // Any value would do, even 0: _stop_proc asks only whether wait returned one.
  proc.wait_result = 143;
  _stop_proc(proc);
  EXPECT_EQ(proc.calls, (Calls{"poll", "terminate", "wait"}));
  // The wait is bounded: the default grace is five seconds.
  ASSERT_EQ(proc.wait_limits.size(), 1u);
  EXPECT_EQ(proc.wait_limits[0], std::chrono::seconds(5));
}

TEST(StopProcTest, WaitTimingOutKillsWithoutWaitingAgain) {
  FakeProcess proc;
  proc.wait_result = nullopt;
  _stop_proc(proc, std::chrono::milliseconds(250));
  EXPECT_EQ(proc.calls, (Calls{"poll", "terminate", "wait", "kill"}));
  ASSERT_EQ(proc.wait_limits.size(), 1u);
  EXPECT_EQ(proc.wait_limits[0], std::chrono::milliseconds(250));
}

TEST(StopProcTest, FailureOfTerminateGoesToTheCaller) {
  FakeProcess proc;
  proc.terminate_throws = true;
  EXPECT_THROW(_stop_proc(proc), std::system_error);
  // The exception leaves _stop_proc before its wait, so no kill follows either.
  EXPECT_EQ(proc.calls, (Calls{"poll", "terminate"}));
}

}  // namespace
}  // namespace zorel

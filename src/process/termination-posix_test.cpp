// The id operations on real processes: signals, pid files.
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/file.h"
#include "platform/process_control.h"
#include "process/pid_file.h"
#include "process/termination.h"
#include "support/env_guard.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using test_support::EnvGuard;
using test_support::eventually;
using test_support::TempDir;

int line_count(const fs::path& path) {
  std::ifstream in(path);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

class TerminationPosixTest : public ::testing::Test {
 protected:
  // A lone command runs under `exec`, so that the child is the command
  // itself: the shell would otherwise fork it and, once killed, leave it
  // running with the test's output open.
  std::unique_ptr<platform::ChildProcess> shell(const std::string& script,
                                                std::vector<std::string> extra = {}) {
    platform::SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", script, "sh"};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.working_dir = tmp_.path();
    options.env = platform::current_env();
    return platform::spawn(options);
  }

  // A process that survives the terminate signal and notes each one it gets
  // as a line of `tally`.
  std::unique_ptr<platform::ChildProcess> counting_child(const fs::path& tally) {
    auto child = shell(R"(trap 'echo TERM >> "$1"' TERM; echo up > "$1.up"; while :; do sleep 0.05; done)",
                       {tally.string()});
    // The trap must be in place before any signal is sent.
    EXPECT_TRUE(eventually([&] { return fs::exists(tally.string() + ".up"); }));
    return child;
  }

  void TearDown() override {
    for (auto& child : children_) child->kill(), child->wait(std::chrono::seconds(5));
  }

  TempDir tmp_;
  std::vector<std::unique_ptr<platform::ChildProcess>> children_;
};

TEST_F(TerminationPosixTest, PidAliveFollowsARealProcess) {
  EXPECT_FALSE(_pid_alive(0));
  EXPECT_FALSE(_pid_alive(-1));
  auto child = shell("exec sleep 30");
  EXPECT_TRUE(_pid_alive(child->pid()));
  child->kill();
  ASSERT_TRUE(child->wait(std::chrono::seconds(5)));
  EXPECT_FALSE(_pid_alive(child->pid()));
}

TEST_F(TerminationPosixTest, StopPidSendsTheTerminateSignalAndNoKill) {
  auto ends = shell("exec sleep 30");
  _stop_pid(ends->pid());
  EXPECT_EQ(ends->wait(std::chrono::seconds(5)), 128 + 15);

  const fs::path tally = tmp_.path() / "tally";
  children_.push_back(counting_child(tally));
  _stop_pid(children_.back()->pid());
  ASSERT_TRUE(eventually([&] { return line_count(tally) == 1; }));
  // The terminate signal was delivered, so no kill follows, even though the
  // process goes on running.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(children_.back()->poll());
  EXPECT_EQ(line_count(tally), 1);

  _stop_pid(0);  // nothing to act upon, nothing to fail
}

TEST_F(TerminationPosixTest, BestEffortStopsTheGivenIdAndTheRecordedOne) {
  EnvGuard env({"USERPROFILE"});
  platform::set_env("USERPROFILE", tmp_.path().string());
  const fs::path pid_file = tmp_.path() / ".zorel" / "zorel.pid";
  fs::create_directories(pid_file.parent_path());

  const fs::path given_tally = tmp_.path() / "given", recorded_tally = tmp_.path() / "recorded";
  children_.push_back(counting_child(given_tally));
  const int given = children_.back()->pid();
  children_.push_back(counting_child(recorded_tally));
  const int recorded = children_.back()->pid();

  // Signals of one kind sent close together may arrive as one, so each stop
  // is counted before the next is made.
  auto counts_become = [&](int given_count, int recorded_count) {
    const bool reached = eventually([&] {
      return line_count(given_tally) == given_count && line_count(recorded_tally) == recorded_count;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return reached && line_count(given_tally) == given_count &&
           line_count(recorded_tally) == recorded_count;
  };

  // The pid file names the given id. (Whether it gets one signal or two
  // cannot be seen here: two close together arrive as one.)
  platform::write_file(pid_file, std::to_string(given) + "\n");
  _stop_organism_best_effort(9100, given);
  EXPECT_TRUE(counts_become(1, 0));
  // The pid file names another process: both are stopped.
  platform::write_file(pid_file, std::to_string(recorded) + "\n");
  _stop_organism_best_effort(9100, given);
  EXPECT_TRUE(counts_become(2, 1));
  // No id given: the recorded one alone.
  _stop_organism_best_effort(9100);
  EXPECT_TRUE(counts_become(2, 2));

  // A file written before the process it names started: the id has passed
  // to another program since, and that program is left alone.
  fs::last_write_time(pid_file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  _stop_organism_best_effort(9100, given);
  EXPECT_TRUE(counts_become(3, 2));
  _stop_organism_best_effort(9100);
  EXPECT_TRUE(counts_become(3, 2));

  // Without a pid file nothing else is touched, and nothing fails.
  fs::remove(pid_file);
  _stop_organism_best_effort(9100);
  EXPECT_TRUE(counts_become(3, 2));
}

TEST_F(TerminationPosixTest, RecordedIdIsTheOrganismOnlyWhenItsProcessIsOlderThanTheFile) {
  using std::chrono::seconds;
  const auto before = fs::file_time_type::clock::now();
  children_.push_back(shell("exec sleep 60"));
  const int pid = children_.back()->pid();
  const auto started = platform::process_start_time(pid);
  ASSERT_TRUE(started);
  EXPECT_GE(*started, before - seconds(2));
  EXPECT_LE(*started, fs::file_time_type::clock::now() + seconds(2));
  EXPECT_EQ(platform::process_start_time(0), std::nullopt);
  EXPECT_EQ(platform::process_start_time(-1), std::nullopt);

  const fs::path pid_file = tmp_.path() / "zorel.pid";
  EXPECT_FALSE(started_before_written(pid, pid_file));  // no file
  platform::write_file(pid_file, std::to_string(pid) + "\n");
  EXPECT_TRUE(started_before_written(pid, pid_file));
  fs::last_write_time(pid_file, before - std::chrono::minutes(5));
  EXPECT_FALSE(started_before_written(pid, pid_file));

  // An ended process has no start any more.
  children_.back()->kill();
  children_.back()->wait(std::chrono::seconds(5));
  platform::write_file(pid_file, std::to_string(pid) + "\n");
  EXPECT_FALSE(started_before_written(pid, pid_file));
}

}  // namespace
}  // namespace zorel

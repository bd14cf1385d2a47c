// The id operations on real processes: signals, pid files.
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/file.h"
#include "platform/process_handle.h"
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

  const auto held = platform::ProcessHandle::open(given);
  ASSERT_NE(held, nullptr);
  // The pid file names the given process. (Whether it gets one signal or
  // two cannot be seen here: two close together arrive as one.)
  write_pid_file(pid_file, given);
  _stop_organism_best_effort(9100, held.get());
  EXPECT_TRUE(counts_become(1, 0));
  // The pid file names another process: both are stopped.
  write_pid_file(pid_file, recorded);
  _stop_organism_best_effort(9100, held.get());
  EXPECT_TRUE(counts_become(2, 1));
  // No process given: the recorded one alone.
  _stop_organism_best_effort(9100);
  EXPECT_TRUE(counts_become(2, 2));

  // A record of another start under that id: the id has passed to another
  // program since, and that program is left alone. So is a bare id without
  // its record.
  const auto record = start_record_path(pid_file);
  platform::write_file(record, std::to_string(recorded) + " 1\n");
  _stop_organism_best_effort(9100, held.get());
  EXPECT_TRUE(counts_become(3, 2));
  fs::remove(record);
  _stop_organism_best_effort(9100);
  EXPECT_TRUE(counts_become(3, 2));

  // Without a pid file nothing else is touched, and nothing fails.
  fs::remove(pid_file);
  _stop_organism_best_effort(9100);
  EXPECT_TRUE(counts_become(3, 2));
}

// The recorded engine is the pid file's id only while the process holding
// it started when the start record says; the file's own time means nothing.
TEST_F(TerminationPosixTest, RecordedEngineIsTheProcessTheStartRecordNames) {
  children_.push_back(shell("exec sleep 60"));
  const int pid = children_.back()->pid();
  const auto held = platform::ProcessHandle::open(pid);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(platform::ProcessHandle::open(0), nullptr);
  EXPECT_EQ(platform::ProcessHandle::open(-1), nullptr);
  EXPECT_LT(held->age(), std::chrono::seconds(30));

  const fs::path pid_file = tmp_.path() / "zorel.pid";
  const fs::path record = start_record_path(pid_file);
  const std::string id = std::to_string(pid);
  const std::string start = std::to_string(held->start());
  struct Case {
    const char* what;
    std::optional<std::string> record;  // nothing: no record file
    bool mtime_off;                     // the pid file's time an hour off
    bool trusted;
  } cases[] = {
      {"record of this start", id + " " + start + "\n", false, true},
      {"file time an hour off", id + " " + start + "\n", true, true},
      {"record of another start (a reused id)", id + " " + std::to_string(held->start() + 1) + "\n", false,
       false},
      {"record of another id", std::to_string(pid + 1) + " " + start + "\n", false, false},
      {"no record (an older launcher's file)", std::nullopt, false, false},
      {"malformed record", id + " x\n", false, false},
      {"record with more", id + " " + start + " 7\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::write_file(pid_file, id + "\n");
    if (c.record)
      platform::write_file(record, *c.record);
    else
      fs::remove(record);
    if (c.mtime_off) fs::last_write_time(pid_file, fs::file_time_type::clock::now() + std::chrono::hours(1));
    const auto engine = recorded_engine(pid_file);
    EXPECT_EQ(engine != nullptr, c.trusted);
    EXPECT_EQ(recorded_live_pid(pid_file), c.trusted ? std::optional<int>(pid) : std::nullopt);
  }

  // The launcher's own writing gives a record that holds.
  write_pid_file(pid_file, pid);
  EXPECT_EQ(platform::read_file(pid_file), id + platform::kLineEnd);
  ASSERT_NE(recorded_engine(pid_file), nullptr);

  // Ended and not yet collected (a zombie): ended, held or not.
  children_.back()->kill();
  EXPECT_TRUE(held->wait(std::chrono::seconds(5)));
  EXPECT_TRUE(held->ended());
  EXPECT_EQ(recorded_engine(pid_file), nullptr);
  EXPECT_FALSE(_pid_alive(pid));
  children_.back()->wait(std::chrono::seconds(5));

  // Clean-up takes the record along with the pid file.
  remove_pid_file_if_ours(pid_file, pid);
  EXPECT_FALSE(fs::exists(pid_file));
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace zorel

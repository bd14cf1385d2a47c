// POSIX only: the demo organism runs on the system Python.
// The adapter over a demo organism that the test starts itself, as a second
// launcher would find it.
#include "process/existing_proc.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "presence/probe.h"
#include "process/pid_file.h"
#include "process/termination.h"
#include "support/demo_engine.h"
#include "support/eventually.h"
#include "support/temp_profile.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using test_support::DemoEngine;
using test_support::eventually;
using test_support::TempProfile;

constexpr long long kPort = 9150;

class ExistingProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (port_open("127.0.0.1", kPort, std::chrono::milliseconds(200))) GTEST_SKIP() << "something already listens on " << kPort;
  }
  fs::path pid_file() const { return profile_.id_dir() / "zorel.pid"; }

  // A demo organism answering on kPort.
  std::unique_ptr<DemoEngine> organism() {
    auto engine = std::make_unique<DemoEngine>(profile_.path(), kPort);
    EXPECT_TRUE(eventually([] { return http_ready(kPort); })) << "the demo organism never answered";
    return engine;
  }

  TempProfile profile_;
};

TEST_F(ExistingProcTest, WithALivePidTheStopEndsItOnceAndForAll) {
  auto engine = organism();
  write_pid_file(pid_file(), engine->pid());
  ASSERT_EQ(recorded_live_pid(pid_file()), engine->pid());

  ExistingProc adapter(engine->pid(), kPort);
  EXPECT_EQ(adapter.poll(), std::nullopt);
  // What the panel's stop does: poll, terminate, a bounded wait that sees
  // the end at once, so no kill.
  _stop_proc(adapter);
  EXPECT_EQ(engine->process().wait(std::chrono::seconds(5)), 0) << "the organism was not stopped";
  EXPECT_EQ(adapter.poll(), 0);
  EXPECT_EQ(adapter.wait(), 0);
  EXPECT_FALSE(http_ready(kPort));
}

TEST_F(ExistingProcTest, WithoutAPidTheProbeJudgesAndThePidFileStillStops) {
  auto engine = organism();
  // The pid file is read by the stop itself, even though the adapter holds
  // no id (it was written after the adapter was built).
  ExistingProc adapter(std::nullopt, kPort);
  EXPECT_EQ(adapter.poll(), std::nullopt);
  write_pid_file(pid_file(), engine->pid());
  adapter.terminate();
  EXPECT_EQ(engine->process().wait(std::chrono::seconds(5)), 0);
  EXPECT_EQ(adapter.poll(), 0);

  // An organism that stops answering counts as ended, whoever stopped it.
  auto second = organism();
  ExistingProc watcher(std::nullopt, kPort);
  EXPECT_EQ(watcher.poll(), std::nullopt);
  second->stop();
  EXPECT_EQ(watcher.poll(), 0);
}

TEST_F(ExistingProcTest, WaitWithNoTimeLeftStopsAtOnce) {
  auto engine = organism();
  ExistingProc adapter(engine->pid(), kPort);
  EXPECT_EQ(adapter.wait(std::chrono::milliseconds(0)), 0);
  EXPECT_EQ(engine->process().wait(std::chrono::seconds(5)), 0);
  EXPECT_EQ(adapter.poll(), 0);
}

TEST_F(ExistingProcTest, RecordedPidIsKeptOnlyWhileItsOwnProcessLives) {
  EXPECT_EQ(recorded_live_pid(pid_file()), std::nullopt);  // no file
  platform::write_file(pid_file(), "0\n");
  EXPECT_EQ(recorded_live_pid(pid_file()), std::nullopt);
  auto engine = organism();
  const int pid = engine->pid();
  write_pid_file(pid_file(), pid);
  EXPECT_EQ(recorded_live_pid(pid_file()), pid);
  // A record of another start: the id was given to this process after the
  // file's organism had ended, so the panel must not stop it.
  platform::write_file(start_record_path(pid_file()), std::to_string(pid) + " 1\n");
  EXPECT_EQ(recorded_live_pid(pid_file()), std::nullopt);
  write_pid_file(pid_file(), pid);
  engine->stop();
  EXPECT_EQ(recorded_live_pid(pid_file()), std::nullopt);
}

}  // namespace
}  // namespace zorel

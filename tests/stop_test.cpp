// `ZOREL --stop` run for real against the demo organism: whoever started
// it, the organism ends, and a launcher that supervises it ends with 0.
#include <unistd.h>

#include <chrono>
#include <string>

#include <gmock/gmock.h>

#include "platform/child_process.h"
#include "platform/env.h"
#include "presence/probe.h"
#include "process/pid_file.h"
#include "support/demo_engine.h"
#include "support/eventually.h"
#include "support/launcher_fixture.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;
using namespace test_support;

using ::testing::EndsWith;

class StopTest : public LauncherTest {
 protected:
  // One --stop, its line read from a console.
  RunResult stop() {
    const bool console = stdout_on_terminal;
    stdout_on_terminal = true;
    RunResult r = run({"--stop"}, 30s);
    stdout_on_terminal = console;
    return r;
  }

  // Everything of the organism is gone: its engine, its pid file, its port.
  // An engine that has ended counts as gone; whoever is its parent by now
  // (init, once its launcher has ended) collects it a moment later.
  void expect_gone(int engine) {
    EXPECT_TRUE(eventually([&] { return !pid_alive(engine); }, 2s));
    EXPECT_FALSE(fs::exists(pid_path()));
    EXPECT_FALSE(port_open("127.0.0.1", 9100, 300ms));
  }

  // An organism of a background start whose launcher has ended.
  int background_organism() {
    const RunResult r = run({"--background"});
    EXPECT_EQ(r.code, 0) << r.err;
    const auto engine = engine_pid();
    EXPECT_TRUE(engine);
    return engine.value_or(0);
  }
};

// Whether process `pid` holds a pidfd: a start waiting on another's engine.
bool holds_pidfd(pid_t pid) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(fd.path(), link_ec).string() == "anon_inode:[pidfd]") return true;
  }
  return false;
}

// Nothing runs: nothing is prepared or written, whatever other flag comes
// along, and the answer is the same with and without a console.
TEST_F(StopTest, NothingRunningIsZeroAndTouchesNoProfile) {
  RunResult r = stop();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ZOREL no estaba en marcha.\n");
  r = run({"--apply-install-selection", "--stop", "--background"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::is_empty(profile)) << "a stop prepared the profile";
  EXPECT_TRUE(browser_urls().empty());
}

// A stop reads the organism's port from the settings without writing them,
// also where the file still names a laboratory port the start would
// rewrite.
TEST_F(StopTest, WritesNoSettings) {
  const int engine = background_organism();
  const fs::path settings = config_dir() / "organismo.env";
  const std::string laboratory = "QOR_PUERTO=7788\nZOREL_NOMBRE=Luna\n";
  write_file(settings, laboratory);
  const auto written = fs::last_write_time(settings);
  const RunResult r = stop();
  EXPECT_EQ(r.out, "ZOREL se detuvo.\n");
  expect_gone(engine);
  EXPECT_EQ(read_file(settings), laboratory);
  EXPECT_EQ(fs::last_write_time(settings), written);
}

// The organism of a background start, whose launcher has ended; then again.
TEST_F(StopTest, StopsAnOrganismWhoseLauncherHasEndedAndAgainIsZero) {
  ASSERT_EQ(run({"--background"}).code, 0);
  const auto engine = engine_pid();
  ASSERT_TRUE(engine);
  ASSERT_TRUE(http_ready(9100));

  RunResult r = stop();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ZOREL se detuvo.\n");
  EXPECT_LT(r.seconds, 15.5);
  expect_gone(*engine);

  r = stop();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ZOREL no estaba en marcha.\n");
}

// A pid file left by an engine that no longer runs is removed; an organism
// of no known launcher that answers in the band is left alone.
TEST_F(StopTest, RemovesAStalePidFileAndLeavesAnotherProfilesOrganism) {
  fs::create_directories(dir / "other");
  DemoEngine other(dir / "other", 9100);
  ASSERT_TRUE(eventually([] { return http_ready(9100, 300ms); }, 20s));
  write_file(pid_path(), "999999\n");
  const RunResult r = stop();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ZOREL no estaba en marcha.\n");
  EXPECT_FALSE(fs::exists(pid_path()));
  EXPECT_FALSE(other.process().poll()) << "another profile's organism was stopped";
}

// A console launcher waiting on its own organism ends as after Ctrl+C.
TEST_F(StopTest, ConsoleWaitEndsWithZero) {
  stdout_on_terminal = true;
  const pid_t launcher = start();
  ASSERT_TRUE(eventually([] { return http_ready(9100, 300ms); }, 20s));
  const auto engine = engine_pid();
  ASSERT_TRUE(engine);

  const RunResult r = stop();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ZOREL se detuvo.\n");
  const RunResult waited = finish(launcher, 5s);
  EXPECT_EQ(waited.code, 0) << waited.err;
  EXPECT_THAT(waited.out, EndsWith("\n  detenido.\n"));
  EXPECT_EQ(waited.err, "");
  expect_gone(*engine);
}

// An engine whose parent has not collected it (a panel with a box open
// does not look at its child): it has ended, and the stop says so at once.
TEST_F(StopTest, AnEndedEngineItsParentHasNotCollectedCountsAsStopped) {
  fs::create_directories(id_dir());
  DemoEngine engine(profile, 9100);
  ASSERT_TRUE(eventually([] { return http_ready(9100, 300ms); }, 20s));
  write_pid_file(pid_path(), engine.pid());
  const RunResult r = stop();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ZOREL se detuvo.\n");
  EXPECT_LT(r.seconds, 15.5);
  EXPECT_EQ(engine.process().poll(), 0) << "the engine was not stopped";
  EXPECT_FALSE(fs::exists(pid_path()));
}

// The pid file's own time, however far from its process's start (a wall
// clock stepped after the start), decides nothing; the start record does.
TEST_F(StopTest, ThePidFilesTimeDecidesNothing) {
  for (const auto off : {-10s, 10s}) {
    SCOPED_TRACE(off.count());
    const int engine = background_organism();
    fs::last_write_time(pid_path(), fs::file_time_type::clock::now() + off);
    const RunResult r = stop();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "ZOREL se detuvo.\n");
    expect_gone(engine);
  }
}

// An engine deaf to the terminate signal is ended after its grace, within
// the stop's bound.
TEST_F(StopTest, AnEngineThatIgnoresTheTerminateSignalIsEnded) {
  env["DEMO_IGNORE_TERM"] = "1";
  const int engine = background_organism();
  const RunResult r = stop();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ZOREL se detuvo.\n");
  EXPECT_LT(r.seconds, 15.5);
  expect_gone(engine);
}

// The recorded id now belongs to another program of the user (the organism
// ended and the system gave its id away): that program is not signalled.
TEST_F(StopTest, AReusedIdIsNeverSignalled) {
  platform::SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "exec sleep 60"};
  options.working_dir = dir;
  options.env = platform::current_env();
  auto stranger = platform::spawn(options);
  fs::create_directories(id_dir());
  write_file(pid_path(), std::to_string(stranger->pid()) + "\n");
  write_file(start_record_path(pid_path()), std::to_string(stranger->pid()) + " 1\n");
  const RunResult r = stop();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ZOREL no estaba en marcha.\n");
  EXPECT_FALSE(stranger->wait(200ms)) << "the program given the organism's id was signalled";
  EXPECT_FALSE(fs::exists(pid_path()));
  stranger->kill();
  stranger->wait(5s);
}

// A second start that waits for the first one's organism to answer: once
// the stop has answered, it launches nothing and ends with 0.
TEST_F(StopTest, AStartWaitingForTheOrganismLaunchesNothingAfterTheStop) {
  env["DEMO_START_DELAY"] = "30";
  const pid_t first = start({"--background"});
  ASSERT_TRUE(eventually([&] { return engine_pid().has_value(); }, 20s));
  const pid_t second = start({"--background"});
  ASSERT_TRUE(eventually([&] { return holds_pidfd(second); }, 20s)) << "the second start never waited";

  const RunResult r = stop();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "ZOREL se detuvo.\n");
  const RunResult waited = finish(second, 20s);
  EXPECT_EQ(waited.code, 0) << waited.err;
  EXPECT_EQ(waited.err, "");
  finish(first, 20s);
  EXPECT_FALSE(fs::exists(pid_path())) << "a start launched an organism after the stop";
}

// Two profiles on one machine (two accounts share the loopback): each starts
// its own organism, and each stop ends its own.
TEST_F(StopTest, TwoProfilesEachRunAndStopTheirOwnOrganism) {
  const int first = background_organism();
  const fs::path other = dir / "otro";
  fs::create_directories(other);
  env["USERPROFILE"] = other.string();
  env["LOCALAPPDATA"] = (other / "local").string();
  const RunResult started = run({"--background"});
  EXPECT_EQ(started.code, 0) << started.err;
  const auto second = _read_pid(other / ".zorel" / "zorel.pid");
  ASSERT_TRUE(second) << "the second profile attached to the first one's organism";
  EXPECT_NE(*second, first);

  RunResult r = stop();
  EXPECT_EQ(r.out, "ZOREL se detuvo.\n");
  EXPECT_TRUE(eventually([&] { return !pid_alive(*second); }, 2s));
  EXPECT_TRUE(pid_alive(first)) << "the second profile's stop ended the first one's organism";
  EXPECT_TRUE(http_ready(9100));

  env.erase("USERPROFILE");
  env.erase("LOCALAPPDATA");
  r = stop();
  EXPECT_EQ(r.out, "ZOREL se detuvo.\n");
  expect_gone(first);
}

}  // namespace
}  // namespace zorel

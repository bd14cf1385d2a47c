// `ZOREL --stop` run for real against the demo organism: whoever started
// it, the organism ends, and a launcher that supervises it ends with 0.
#include <chrono>

#include <gmock/gmock.h>

#include "presence/probe.h"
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
};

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

}  // namespace
}  // namespace zorel

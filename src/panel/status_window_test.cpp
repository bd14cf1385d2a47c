#include "panel/status_window.h"

#include <gtest/gtest.h>

#include "support/fake_toolkit.h"
#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/child_process.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

using test_support::FakeToolkit;
using test_support::RecordedBox;
using test_support::TempDir;
using Button = FakeToolkit::Button;
using gui::BoxKind;
using gui::IconItem;

constexpr long long kPort = 9137;

// A supervised process that only records what is asked of it; it ends when
// the test (or the fake stop) says so.
class FakeProcess final : public SupervisedProcess {
 public:
  std::optional<int> exit_code;  // set once it has ended
  std::vector<std::string> calls;
  std::optional<int> wait_result;

  std::optional<int> pid() const override { return 4321; }
  std::optional<int> poll() override {
    calls.push_back("poll");
    return exit_code;
  }
  void terminate() override { calls.push_back("terminate"); }
  void kill() override { calls.push_back("kill"); }
  std::optional<int> wait(std::optional<std::chrono::milliseconds> timeout) override {
    calls.push_back(timeout ? "wait " + std::to_string(timeout->count()) + " ms" : "wait");
    return wait_result;
  }
};

// Time limits and pauses are recorded in seconds, as the user reads them.
double seconds(std::chrono::milliseconds how_long) { return std::chrono::duration<double>(how_long).count(); }

// The world outside the window: what answers on the port, the desktop, the
// install root and the clock, all recorded. Pauses advance the clock.
struct FakeWorld {
  bool organism_answers = false;
  // port_open accepts this many more connects, then the port is closed.
  int connects_accepted = 0;
  bool document_opens = true;
  std::optional<std::system_error> start_failure;
  // The exit code the process reports once the stop has ended it.
  int code_after_stop = 0;
  std::function<void()> during_stop;
  // Runs as the new launcher is asked to start, before it fails or starts.
  std::function<void()> at_start;
  // This account's logon task or autostart entry, and whether switching it
  // works.
  bool autostart = false;
  bool autostart_switch_fails = false;

  std::vector<std::string> log;
  std::vector<double> pauses;
  std::vector<std::pair<fs::path, fs::path>> starts;
  std::vector<std::pair<std::string, bool>> urls;
  std::vector<fs::path> documents;
  std::chrono::steady_clock::time_point clock{};
  fs::path root;

  PanelServices services(FakeProcess& proc) {
    PanelServices s;
    s.http_ready = [this](long long port, std::chrono::milliseconds timeout) {
      log.push_back("http_ready " + std::to_string(port) + " " + std::to_string(seconds(timeout)));
      return organism_answers;
    };
    s.port_open = [this](const std::string& host, long long port, std::chrono::milliseconds timeout) {
      log.push_back("port_open " + host + " " + std::to_string(port) + " " + std::to_string(seconds(timeout)));
      if (connects_accepted <= 0) return false;
      --connects_accepted;
      return true;
    };
    s.open_url = [this](const std::string& url, bool new_tab) {
      log.push_back("open_url");
      urls.emplace_back(url, new_tab);
      return true;
    };
    s.open_document = [this](const fs::path& p) {
      log.push_back("open_document");
      documents.push_back(p);
      return document_opens;
    };
    s.start_process = [this](const fs::path& program, const fs::path& dir) {
      log.push_back("start");
      if (at_start) at_start();
      if (start_failure) throw *start_failure;
      starts.emplace_back(program, dir);
    };
    s.pause = [this](std::chrono::milliseconds how_long) {
      log.push_back("pause");
      pauses.push_back(seconds(how_long));
      // A loop that forgets its bound fails here instead of hanging.
      if (pauses.size() > 1000) throw std::logic_error("too many pauses");
      clock += how_long;
    };
    s.now = [this] { return clock; };
    s.install_root = [this] { return root; };
    s.stop_proc = [this, &proc](SupervisedProcess& p) {
      log.push_back("stop_proc");
      EXPECT_EQ(&p, &proc);
      if (during_stop) during_stop();
      proc.exit_code = code_after_stop;
    };
    s.launcher_file = "ZOREL.exe";
    s.autostart_enabled = [this] { return autostart; };
    s.set_autostart = [this](bool enable) {
      log.push_back(enable ? "autostart on" : "autostart off");
      if (autostart_switch_fails) return false;
      autostart = enable;
      return true;
    };
    return s;
  }
};

int count(const std::vector<std::string>& log, const std::string& entry) {
  int n = 0;
  for (const auto& e : log)
    if (e == entry) ++n;
  return n;
}

class StatusWindowTest : public ::testing::Test {
 protected:
  StatusWindowTest() { world_.root = tmp_.path() / "instalación"; fs::create_directories(world_.root); }

  int run(bool reattached = false) { return run_panel(tk_, proc_, world_.services(proc_), reattached); }

  // One panel run, the fixture's or a case's own; whatever goes wrong inside
  // must stay inside the panel.
  int run_panel(FakeToolkit& tk, FakeProcess& proc, const PanelServices& services, bool reattached = false) {
    const int result = run_status_panel(tk, proc, kPort, log_path_, reattached, services);
    EXPECT_EQ(tk.escaped, std::vector<std::string>{}) << "a failure reached the toolkit";
    return result;
  }

  // A world for one case of a table, over the fixture's install root.
  FakeWorld world_for_case() const {
    FakeWorld world;
    world.root = world_.root;
    return world;
  }

  void put_launcher() { platform::write_file(world_.root / "ZOREL.exe", "launcher"); }

  std::string unexpected_end() const {
    return "El proceso del organismo terminó inesperadamente.\nRevisa el log:\n" + path_utf8(log_path_);
  }

  // The box of that kind and text, owned by the status window.
  void expect_box(const RecordedBox& box, BoxKind kind, const std::string& text) {
    EXPECT_EQ(box.kind, kind);
    EXPECT_EQ(box.title, "ZOREL");
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.owner, tk_.status().window);
  }

  TempDir tmp_;
  const fs::path log_path_ = tmp_.path() / utf8_path("Ñandú") / "zorel.log";
  FakeToolkit tk_;
  FakeProcess proc_;
  FakeWorld world_;
};

TEST_F(StatusWindowTest, TextsWithAndWithoutReattach) {
  for (bool reattached : {false, true}) {
    SCOPED_TRACE(reattached ? "reattached" : "own child");
    FakeToolkit tk;
    FakeProcess proc;
    const PanelServices services = world_.services(proc);
    EXPECT_EQ(run_panel(tk, proc, services, reattached), 0);
    const gui::StatusWindowTexts& t = tk.status().texts;
    EXPECT_EQ(t.window_title, "ZOREL Desktop");
    EXPECT_EQ(t.title, reattached ? "ZOREL está en marcha (panel recuperado)" : "ZOREL está en marcha");
    EXPECT_EQ(t.address, "http://localhost:9137/");
    EXPECT_EQ(t.hint, "Cerrar esta ventana no detiene el organismo. Usa «Detener ZOREL» para apagarlo.");
    if (reattached)
      EXPECT_EQ(t.reattach_note,
                "El organismo ya corría en segundo plano; este panel se reabrió al usar el icono.");
    else
      EXPECT_FALSE(t.reattach_note);
    EXPECT_EQ(t.log, "Log: " + path_utf8(log_path_));
    EXPECT_EQ(t.open_button, "Preparando navegador…");
    EXPECT_EQ(t.manual_button, "Manual");
    EXPECT_EQ(t.restart_button, "Reiniciar");
    EXPECT_EQ(t.stop_button, "Detener ZOREL");
    // The first poll comes half a second after the window.
    ASSERT_EQ(tk.timers.size(), 1u);
    EXPECT_EQ(tk.timers.front().milliseconds, 500);
    EXPECT_TRUE(tk.boxes.empty());
  }
}

TEST_F(StatusWindowTest, OpenButtonGetsReadyOnceAndStaysReady) {
  auto poll_with = [&](bool answers) {
    return [this, answers] {
      world_.organism_answers = answers;
      tk_.fire_next();
      // Exactly the next poll is pending again, half a second ahead.
      ASSERT_EQ(tk_.timers.size(), 1u);
      EXPECT_EQ(tk_.timers.front().milliseconds, 500);
    };
  };
  // The next poll is scheduled only once this one has probed.
  world_.organism_answers = false;
  tk_.then(poll_with(false))
      .then([this] {
        EXPECT_TRUE(tk_.status().open_changes.empty());
        EXPECT_FALSE(tk_.status().open_enabled);
      })
      .then(poll_with(true))
      .then([this] {
        EXPECT_EQ(tk_.status().open_label, "Abrir en navegador");
        EXPECT_TRUE(tk_.status().open_enabled);
      })
      .then(poll_with(false))
      .then(poll_with(true));
  PanelServices services = world_.services(proc_);
  auto probe = services.http_ready;
  services.http_ready = [&, probe](long long port, std::chrono::milliseconds timeout) {
    EXPECT_TRUE(tk_.timers.empty()) << "the next poll was scheduled before this one ended";
    return probe(port, timeout);
  };
  EXPECT_EQ(run_panel(tk_, proc_, services), 0);
  // Never back to preparing; every accepting poll makes it ready again.
  using Change = std::pair<std::string, bool>;
  EXPECT_EQ(tk_.status().open_changes,
            (std::vector<Change>{{"Abrir en navegador", true}, {"Abrir en navegador", true}}));
  EXPECT_EQ(count(world_.log, "http_ready 9137 0.800000"), 4);
  EXPECT_TRUE(tk_.boxes.empty());
}

// An engine whose port was taken (another account's organism answers there)
// serves the next free port and records it: the panel over its own engine
// follows the record until the organism answers, in its address, its
// readiness and its stop; a recovered panel's port is where it found the
// organism, and stays.
TEST_F(StatusWindowTest, OwnEngineThatMovedIsFollowedUntilItAnswers) {
  for (bool reattached : {false, true}) {
    SCOPED_TRACE(reattached ? "reattached" : "own child");
    FakeToolkit tk;
    FakeProcess proc;
    FakeWorld world;
    PanelServices services = world.services(proc);
    std::optional<long long> recorded;
    services.recorded_port = [&] { return recorded; };
    // Only the moved engine answers as ours.
    services.http_ready = [&](long long port, std::chrono::milliseconds timeout) {
      world.log.push_back("http_ready " + std::to_string(port) + " " + std::to_string(seconds(timeout)));
      return port == 9140;
    };
    tk.answers = {true};
    tk.then([&] { tk.fire_next(); })
        .then([&] {
          EXPECT_EQ(tk.status().address, "http://localhost:9137/");
          EXPECT_FALSE(tk.status().open_enabled);
          recorded = 9140;
          tk.fire_next();
        })
        .then([&] {
          EXPECT_EQ(tk.status().address, reattached ? "http://localhost:9137/" : "http://localhost:9140/");
          EXPECT_EQ(tk.status().open_enabled, !reattached);
          // Once it answered, a later record moves nothing.
          recorded = 9150;
          tk.fire_next();
        });
    tk.then_press(Button::stop);
    EXPECT_EQ(run_panel(tk, proc, services, reattached), 0);
    const long long port = reattached ? 9137 : 9140;
    EXPECT_EQ(tk.status().address, "http://localhost:" + std::to_string(port) + "/");
    ASSERT_FALSE(tk.boxes.empty());
    EXPECT_NE(tk.boxes[0].text.find("localhost:" + std::to_string(port) + " caerá"), std::string::npos)
        << tk.boxes[0].text;
    EXPECT_GE(count(world.log, "port_open 127.0.0.1 " + std::to_string(port) + " 0.350000"), 1);
    EXPECT_EQ(count(world.log, "http_ready 9150 0.800000"), 0);
  }
}

// The end of the user's session: the next poll closes the window; the
// supervision then stops its own child, while a found organism is left alone.
TEST_F(StatusWindowTest, InterruptClosesTheWindowAtTheNextPoll) {
  for (bool reattached : {false, true}) {
    SCOPED_TRACE(reattached ? "reattached" : "own child");
    FakeToolkit tk;
    FakeProcess proc;
    bool interrupted = false;
    PanelServices services = world_.services(proc);
    services.interrupted = [&] { return interrupted; };
    tk.then_fire().then([&] { interrupted = true; }).then_fire();
    if (reattached) {
      EXPECT_EQ(run_panel(tk, proc, services, true), 0);
    } else {
      EXPECT_THROW(run_status_panel(tk, proc, kPort, log_path_, false, services), platform::Interrupted);
    }
    EXPECT_FALSE(tk.script_ran_out);
    EXPECT_TRUE(tk.status().closed);
    EXPECT_TRUE(tk.timers.empty());
    EXPECT_TRUE(tk.boxes.empty());
    EXPECT_EQ(count(world_.log, "stop_proc"), 0);
  }
}

// A stop asked from outside ends the process and interrupts the launcher
// at about the same moment: when the end is seen first, it is no
// unexpected end, and the next poll takes the interrupt's way out.
TEST_F(StatusWindowTest, EndSeenJustBeforeTheInterruptIsNoWarning) {
  FakeToolkit tk;
  FakeProcess proc;
  bool stopping = false;
  int asks = 0;
  PanelServices services = world_.services(proc);
  // The interrupt arrives while the poll looks at the process.
  services.interrupted = [&] { return stopping && ++asks > 1; };
  tk.then_fire()
      .then([&] {
        proc.exit_code = 0;
        stopping = true;
      })
      .then_fire()
      .then_fire();
  EXPECT_THROW(run_status_panel(tk, proc, kPort, log_path_, false, services), platform::Interrupted);
  EXPECT_FALSE(tk.script_ran_out);
  EXPECT_TRUE(tk.status().closed);
  EXPECT_TRUE(tk.boxes.empty());
}

TEST_F(StatusWindowTest, ProcessEndingByItselfIsReportedAndClosesTheWindow) {
  struct Case {
    const char* name;
    bool hidden;
    int code;
  };
  const Case cases[] = {
      {"shown, failing code", false, 3},
      {"shown, code 0", false, 0},
      {"hidden window still owns the warning", true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolkit tk;
    FakeProcess proc;
    const PanelServices services = world_.services(proc);
    tk.then_fire();
    if (c.hidden) tk.then_press(Button::close_box).then_fire();
    tk.then([&] { proc.exit_code = c.code; }).then_fire();
    EXPECT_EQ(run_panel(tk, proc, services), c.code);
    EXPECT_FALSE(tk.script_ran_out);
    EXPECT_TRUE(tk.status().closed);
    EXPECT_TRUE(tk.timers.empty()) << "no poll after the end";
    ASSERT_FALSE(tk.boxes.empty());
    const RecordedBox& warning = tk.boxes.back();
    EXPECT_EQ(warning.kind, BoxKind::warning);
    EXPECT_EQ(warning.title, "ZOREL");
    EXPECT_EQ(warning.text, unexpected_end());
    EXPECT_EQ(warning.owner, tk.status().window);
    EXPECT_EQ(warning.owner_hidden, c.hidden);
  }
}

TEST_F(StatusWindowTest, WarningThatCannotBeShownStillEndsTheLoop) {
  proc_.exit_code = 5;
  tk_.failing_boxes = 1;
  tk_.then_fire();
  EXPECT_EQ(run(), 5);
  EXPECT_EQ(tk_.failed_boxes, 1);
  EXPECT_TRUE(tk_.status().closed);
  EXPECT_FALSE(tk_.script_ran_out);
}

TEST_F(StatusWindowTest, StopAnsweredNoChangesNothingAndAsksAgain) {
  const std::string question =
      "¿Detener el organismo ZOREL?\n\nDejará de publicar presencia y localhost:9137 caerá.";
  tk_.answers = {false};  // the second box is closed without an answer
  tk_.then_press(Button::stop).then_press(Button::stop).then_fire().then([this] {
    proc_.exit_code = 4;
  }).then_fire();
  EXPECT_EQ(run(), 4);
  ASSERT_EQ(tk_.boxes.size(), 3u);
  expect_box(tk_.boxes[0], BoxKind::yes_no, question);
  expect_box(tk_.boxes[1], BoxKind::yes_no, question);
  // The end is still unexpected: nothing was requested.
  expect_box(tk_.boxes[2], BoxKind::warning, unexpected_end());
  EXPECT_EQ(count(world_.log, "stop_proc"), 0);
}

TEST_F(StatusWindowTest, StopConfirmedWaitsForSilenceAndEndsWithZero) {
  struct Case {
    const char* name;
    int connects_accepted;
    bool organism_answers;
    int tests, pauses;
  };
  const Case cases[] = {
      {"silent at once", 0, false, 1, 0},
      {"silent at the fourth test", 3, false, 4, 3},
      {"connect refused but the probe answers", 0, true, 20, 20},
      {"never silent", 1000, false, 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolkit tk;
    FakeProcess proc;
    FakeWorld world;
    world.connects_accepted = c.connects_accepted;
    world.organism_answers = c.organism_answers;
    world.code_after_stop = 9;
    const PanelServices services = world.services(proc);
    tk.answers = {true};
    tk.then_press(Button::stop);
    EXPECT_EQ(run_panel(tk, proc, services), 0);
    ASSERT_EQ(tk.boxes.size(), 2u);
    EXPECT_EQ(tk.boxes[1].kind, BoxKind::information);
    EXPECT_EQ(tk.boxes[1].title, "ZOREL");
    EXPECT_EQ(tk.boxes[1].text, "ZOREL se cerró.\n\nMuchas gracias por participar en este experimento.");
    EXPECT_EQ(tk.boxes[1].owner, tk.status().window);
    EXPECT_TRUE(tk.status().closed);
    EXPECT_FALSE(tk.script_ran_out);

    ASSERT_FALSE(world.log.empty());
    EXPECT_EQ(world.log.front(), "stop_proc");
    EXPECT_EQ(count(world.log, "port_open 127.0.0.1 9137 0.350000"), c.tests);
    // The probe only when the connect fails.
    const int probes = count(world.log, "http_ready 9137 0.300000");
    EXPECT_EQ(probes, c.tests - (c.connects_accepted < c.tests ? c.connects_accepted : c.tests));
    EXPECT_EQ(world.pauses, std::vector<double>(static_cast<std::size_t>(c.pauses), 0.2));
  }
}

// A box stays until it is answered: polls that come while it shows (its own
// loop runs them) only come back later, whatever they would see, and the
// handler's own end follows once it is answered.
TEST_F(StatusWindowTest, PollsWhileAHandlersBoxShowsLeaveTheWindowAlone) {
  const std::string launcher_missing = "No se encuentra ZOREL.exe para reiniciar.";
  const std::string stopped = "ZOREL se cerró.\n\nMuchas gracias por participar en este experimento.";
  const std::string restart_asked = "Se pidió un reinicio.\nSe abrirá de nuevo el panel de control de ZOREL.";
  struct Case {
    const char* name;
    Button button;
    bool launcher_present;
    std::vector<std::string> texts;  // the boxes after the question, in order
    int result;
  };
  const Case cases[] = {
      {"stop", Button::stop, true, {stopped}, 0},
      {"restart", Button::restart, true, {restart_asked}, 0},
      // The end is reported only once the first box is answered.
      {"restart without the launcher", Button::restart, false, {launcher_missing, unexpected_end()}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(world_.root / "ZOREL.exe");
    if (c.launcher_present) put_launcher();
    FakeToolkit tk;
    FakeProcess proc;
    FakeWorld world = world_for_case();
    world.code_after_stop = 7;
    const PanelServices services = world.services(proc);
    tk.answers = {true};
    std::vector<std::string> shown_while_open;
    tk.while_box_open = [&](const RecordedBox& box) {
      // The question comes before anything happened; the poll's own
      // warning is not a handler's.
      if (box.kind == BoxKind::yes_no || box.text == unexpected_end()) return;
      const std::size_t before = tk.boxes.size();
      // Two polls come and go while nobody answers.
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(tk.timers.size(), 1u) << "the poll is no longer scheduled";
        tk.fire_next();
      }
      EXPECT_FALSE(tk.status().closed) << "closed under the box \"" << box.text << "\"";
      EXPECT_EQ(tk.boxes.size(), before) << "another box over \"" << box.text << "\"";
    };
    // Whatever the handler leaves to it, the next poll does.
    tk.then_press(c.button).then_fire();
    EXPECT_EQ(run_panel(tk, proc, services), c.result);
    std::vector<std::string> texts;
    for (const RecordedBox& b : tk.boxes)
      if (b.kind != BoxKind::yes_no) texts.push_back(b.text);
    EXPECT_EQ(texts, c.texts);
    EXPECT_TRUE(tk.status().closed);
  }
}

// Stop and restart wait for the organism while the window keeps painting,
// and what the user does meanwhile starts nothing: no second stop, no
// question, no hiding, and the poll leaves the end to the handler.
TEST_F(StatusWindowTest, WaitsKeepPaintingAndClicksMeanwhileStartNothing) {
  for (const Button button : {Button::stop, Button::restart}) {
    SCOPED_TRACE(button == Button::stop ? "stop" : "restart");
    fs::remove(world_.root / "ZOREL.exe");
    put_launcher();
    FakeToolkit tk;
    FakeProcess proc;
    FakeWorld world = world_for_case();
    world.connects_accepted = 3;
    world.code_after_stop = 3;
    PanelServices services = world.services(proc);
    std::vector<std::string> outside_the_wait;
    services.stop_proc = [&, stop = services.stop_proc](SupervisedProcess& p) {
      if (!tk.waiting) outside_the_wait.push_back("stop_proc");
      stop(p);
    };
    services.pause = [&, pause = services.pause](std::chrono::milliseconds how_long) {
      if (!tk.waiting) outside_the_wait.push_back("pause");
      pause(how_long);
    };
    tk.answers = {true, true};
    tk.while_waiting = [&] {
      for (Button b : {Button::stop, Button::restart, Button::open, Button::close_box}) tk.press(b);
      tk.fire_next();
      EXPECT_FALSE(tk.status().closed);
    };
    tk.then_press(button);
    EXPECT_EQ(run_panel(tk, proc, services), 0);
    EXPECT_EQ(tk.waits, 1);
    EXPECT_EQ(outside_the_wait, std::vector<std::string>{});
    EXPECT_EQ(count(world.log, "stop_proc"), 1);
    EXPECT_LE(world.starts.size(), 1u);
    ASSERT_FALSE(tk.boxes.empty());
    EXPECT_EQ(tk.boxes.size(), button == Button::stop ? 2u : 1u);
    for (std::size_t i = 1; i < tk.boxes.size(); ++i) EXPECT_NE(tk.boxes[i].kind, BoxKind::yes_no);
    EXPECT_FALSE(tk.status().hidden);
    EXPECT_TRUE(tk.status().closed);
  }
}

TEST_F(StatusWindowTest, SecondStopPressWhileStoppingIsIgnored) {
  tk_.answers = {true, true};
  world_.during_stop = [this] { tk_.press(Button::stop); };
  tk_.then_press(Button::stop);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(count(world_.log, "stop_proc"), 1);
  int questions = 0;
  for (const auto& b : tk_.boxes)
    if (b.kind == BoxKind::yes_no) ++questions;
  EXPECT_EQ(questions, 1);
}

TEST_F(StatusWindowTest, RestartStartsOneLauncherAndEndsWithZero) {
  put_launcher();
  world_.code_after_stop = 5;
  tk_.then_press(Button::restart);
  EXPECT_EQ(run(), 0);
  using Start = std::pair<fs::path, fs::path>;
  EXPECT_EQ(world_.starts, (std::vector<Start>{{world_.root / "ZOREL.exe", world_.root}}));
  ASSERT_EQ(tk_.boxes.size(), 1u);
  expect_box(tk_.boxes[0], BoxKind::information,
             "Se pidió un reinicio.\nSe abrirá de nuevo el panel de control de ZOREL.");
  EXPECT_TRUE(tk_.status().closed);
  // Stop first, then the pause, then the silence test, then the start.
  const std::vector<std::string> expected = {"stop_proc", "pause", "port_open 127.0.0.1 9137 0.350000",
                                             "http_ready 9137 0.300000", "start"};
  EXPECT_EQ(world_.log, expected);
  EXPECT_EQ(world_.pauses, std::vector<double>{0.6});
}

TEST_F(StatusWindowTest, RestartWaitsForThePortAtMostEightSeconds) {
  put_launcher();
  world_.connects_accepted = 100000;
  tk_.then_press(Button::restart);
  EXPECT_EQ(run(), 0);
  ASSERT_FALSE(world_.pauses.empty());
  EXPECT_EQ(world_.pauses.front(), 0.6);
  double waited = 0;
  for (std::size_t i = 1; i < world_.pauses.size(); ++i) {
    EXPECT_EQ(world_.pauses[i], 0.25);
    waited += world_.pauses[i];
  }
  EXPECT_GE(waited, 8.0 - 0.25);
  EXPECT_LE(waited, 8.0);
  // It goes on at the deadline.
  EXPECT_EQ(world_.starts.size(), 1u);
}

TEST_F(StatusWindowTest, FailedRestartKeepsTheWindowUntilThePollSeesTheEnd) {
  struct Case {
    const char* name;
    bool launcher_present;
    std::optional<std::system_error> failure;
    // The boxes before the one about the end, in order.
    std::vector<std::pair<BoxKind, std::string>> boxes;
  };
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  const Case cases[] = {
      {"launcher missing", false, std::nullopt, {{BoxKind::warning, "No se encuentra ZOREL.exe para reiniciar."}}},
      // The restart was announced before the new launcher was asked for.
      {"start fails",
       true,
       std::system_error(denied, "ZOREL.exe"),
       {{BoxKind::information, "Se pidió un reinicio.\nSe abrirá de nuevo el panel de control de ZOREL."},
        {BoxKind::error, "No se pudo reiniciar:\n" + denied.message()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(world_.root / "ZOREL.exe");
    if (c.launcher_present) put_launcher();
    FakeToolkit tk;
    FakeProcess proc;
    FakeWorld world = world_for_case();
    world.start_failure = c.failure;
    world.code_after_stop = 7;
    const PanelServices services = world.services(proc);
    tk.then_press(Button::restart)
        .then([&] {
          EXPECT_FALSE(tk.status().closed);
          EXPECT_FALSE(tk.status().hidden);
        })
        .then_fire();
    // The organism was stopped all the same, so its end is a surprise.
    EXPECT_EQ(run_panel(tk, proc, services), 7);
    EXPECT_TRUE(world.starts.empty());
    ASSERT_EQ(tk.boxes.size(), c.boxes.size() + 1);
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(tk.boxes[i].kind, c.boxes[i].first);
      EXPECT_EQ(tk.boxes[i].title, "ZOREL");
      EXPECT_EQ(tk.boxes[i].text, c.boxes[i].second);
      EXPECT_EQ(tk.boxes[i].owner, tk.status().window);
    }
    EXPECT_EQ(tk.boxes.back().text, unexpected_end());
    EXPECT_TRUE(tk.status().closed);
    // The panel that stays keeps an icon until its end.
    EXPECT_EQ(tk.icons.back()->states.back(), gui::IconState::failed);
  }
}

// Once the launcher's own file is gone, the system can no longer tell where
// the running launcher came from; the restart still says what is missing.
TEST_F(StatusWindowTest, RestartAfterTheLauncherFileVanishedStillWarns) {
  world_.code_after_stop = 7;
  PanelServices services = world_.services(proc_);
  int asked = 0;
  services.install_root = [&]() -> fs::path {
    if (asked++ > 0)
      throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "ZOREL");
    return world_.root;
  };
  tk_.then_press(Button::restart).then_fire();
  EXPECT_EQ(run_panel(tk_, proc_, services), 7);
  ASSERT_EQ(tk_.boxes.size(), 2u);
  expect_box(tk_.boxes[0], BoxKind::warning, "No se encuentra ZOREL.exe para reiniciar.");
  EXPECT_EQ(tk_.boxes[1].text, unexpected_end());
}

TEST_F(StatusWindowTest, OpenButtonOpensThePageOnlyWhileTheOrganismAnswers) {
  world_.organism_answers = true;
  tk_.then_fire()
      .then_press(Button::open)
      .then([this] { world_.organism_answers = false; })
      .then_press(Button::open);
  EXPECT_EQ(run(), 0);
  using Url = std::pair<std::string, bool>;
  // In the browser's current window: no new tab asked for.
  EXPECT_EQ(world_.urls, (std::vector<Url>{{"http://localhost:9137/", false}}));
  EXPECT_TRUE(tk_.boxes.empty());
}

TEST_F(StatusWindowTest, ManualFromTheInstallRootElseFromTheOrganism) {
  const std::string manual_url = "http://localhost:9137/docs/MANUAL_pagina_organismo_ZOREL.pdf";
  const fs::path manual = world_.root / "docs" / "MANUAL_pagina_organismo_ZOREL.pdf";
  struct Case {
    const char* name;
    bool present, opens;
    bool document_asked;
    bool url_opened;
  };
  const Case cases[] = {
      {"file opens", true, true, true, false},
      {"file does not open", true, false, true, true},
      {"file missing", false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(world_.root / "docs", ec);
    if (c.present) {
      fs::create_directories(manual.parent_path());
      platform::write_file(manual, "%PDF");
    }
    FakeToolkit tk;
    FakeProcess proc;
    FakeWorld world = world_for_case();
    world.document_opens = c.opens;
    const PanelServices services = world.services(proc);
    tk.then_press(Button::manual);
    EXPECT_EQ(run_panel(tk, proc, services), 0);
    EXPECT_EQ(world.documents, c.document_asked ? std::vector<fs::path>{manual} : std::vector<fs::path>{});
    using Url = std::pair<std::string, bool>;
    const std::vector<Url> urls = c.url_opened ? std::vector<Url>{{manual_url, false}} : std::vector<Url>{};
    EXPECT_EQ(world.urls, urls);
    EXPECT_TRUE(tk.boxes.empty());
  }
}

// The hide box names the icon only while the system shows one.
TEST_F(StatusWindowTest, CloseBoxOnlyHidesAndThePollGoesOn) {
  const std::string hidden =
      "El panel se ocultó. ZOREL sigue en marcha en segundo plano.\n"
      "Para detenerlo usa el atajo del menú Inicio o Detener ZOREL al reabrir.";
  const std::string icon_line = "\nEl icono de ZOREL en el área de notificación vuelve a abrir este panel.";
  struct Case {
    const char* name;
    bool icon_available, icon_shown;
    std::string text;
  };
  const Case cases[] = {
      {"no notification area", false, false, hidden},
      {"icon not shown", true, false, hidden},
      {"icon shown", true, true, hidden + icon_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolkit tk;
    FakeProcess proc;
    const PanelServices services = world_.services(proc);
    tk.icon_available = c.icon_available;
    tk.icon_shown = c.icon_shown;
    tk.then_press(Button::close_box).then_fire().then_fire();
    EXPECT_EQ(run_panel(tk, proc, services), 0);
    EXPECT_TRUE(tk.status().hidden);
    EXPECT_FALSE(tk.status().closed);
    ASSERT_EQ(tk.boxes.size(), 1u);
    EXPECT_EQ(tk.boxes[0].kind, BoxKind::information);
    EXPECT_EQ(tk.boxes[0].title, "ZOREL");
    EXPECT_EQ(tk.boxes[0].text, c.text);
    EXPECT_EQ(tk.boxes[0].owner, nullptr);
    EXPECT_EQ(tk.timers.size(), 1u) << "the poll stopped";
    EXPECT_EQ(count(proc.calls, "poll"), 3) << "two polls and the result";
  }
}

// On Linux the texts that name the system's things say what is true there:
// the application menu, the file ZOREL, no icon it was started from.
TEST_F(StatusWindowTest, LinuxWordsInTheBoxesAndTheRecoveredPanel) {
  const std::string hidden =
      "El panel se ocultó. ZOREL sigue en marcha en segundo plano.\n"
      "Para detenerlo usa «Detener ZOREL» de ZOREL en el menú de aplicaciones o Detener ZOREL al reabrir.";
  const std::string icon_line = "\nEl icono de ZOREL en el área de notificación vuelve a abrir este panel.";
  struct Case {
    const char* name;
    bool icon_shown;
    Button press;
    std::string box;
  };
  const Case cases[] = {
      {"hidden without a notification area", false, Button::close_box, hidden},
      {"hidden with the icon shown", true, Button::close_box, hidden + icon_line},
      {"restart without the launcher", false, Button::restart, "No se encuentra ZOREL para reiniciar."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolkit tk;
    FakeProcess proc;
    FakeWorld world = world_for_case();
    PanelServices services = world.services(proc);
    services.words = panel_texts::kLinuxWords;
    services.launcher_file = "ZOREL";
    tk.icon_available = c.icon_shown;
    tk.icon_shown = c.icon_shown;
    tk.then_press(c.press).then_fire().then_fire();
    run_panel(tk, proc, services, /*reattached=*/true);
    EXPECT_EQ(tk.status().texts.reattach_note,
              "El organismo ya corría en segundo plano; este panel se reabrió al abrir ZOREL de nuevo.");
    ASSERT_GE(tk.boxes.size(), 1u);
    EXPECT_EQ(tk.boxes[0].text, c.box);
  }
}

// The icon: its menu in order, its tooltip and open entry following the
// organism once, and gone when the panel returns.
TEST_F(StatusWindowTest, IconShowsTheStateAndGoesWithThePanel) {
  world_.autostart = true;
  tk_.then([this] {
        using Entry = std::pair<std::string, bool>;
        std::vector<Entry> menu;
        for (const auto& e : tk_.icon().options.menu) menu.emplace_back(e.label, e.enabled);
        EXPECT_EQ(menu, (std::vector<Entry>{{"Mostrar panel", true},
                                            {"Abrir en navegador", false},
                                            {"Ver registro", true},
                                            {"Manual", true},
                                            {"Iniciar al entrar en la sesión", true},
                                            {"Reiniciar", true},
                                            {"Detener ZOREL", true}}));
        for (const auto& e : tk_.icon().options.menu) {
          SCOPED_TRACE(e.label);
          EXPECT_EQ(e.checked.has_value(), e.item == IconItem::autostart) << "only the switch has a mark";
        }
        EXPECT_EQ(tk_.icon().checked[IconItem::autostart], true);
        EXPECT_EQ(tk_.icon().options.title, "ZOREL");
        EXPECT_EQ(tk_.icon().tooltip, "ZOREL — preparándose…");
      })
      .then_fire()
      .then([this] {
        EXPECT_EQ(tk_.icon().tooltip, "ZOREL — preparándose…");
        EXPECT_FALSE(tk_.icon().enabled[IconItem::open_ui]);
        world_.organism_answers = true;
      })
      .then_fire()
      .then([this] {
        world_.organism_answers = false;
        EXPECT_TRUE(tk_.icon().enabled[IconItem::open_ui]);
      })
      // Like the button, the entry stays ready and is not set again.
      .then_fire()
      .then([this] { world_.organism_answers = true; })
      .then_fire()
      .then([this] { EXPECT_FALSE(tk_.icon().removed) << "gone while the window runs"; });
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(tk_.icon().tooltips, std::vector<std::string>{"ZOREL — en marcha en http://localhost:9137/"});
  EXPECT_TRUE(tk_.icon().enabled[IconItem::open_ui]);
  EXPECT_TRUE(tk_.icon().removed);
  ASSERT_EQ(tk_.icons.size(), 1u);
}

// The entries the panel also has run its handlers, with its boxes, also
// while the window is hidden; showing the panel brings it back.
TEST_F(StatusWindowTest, IconEntriesRunThePanelsHandlersWhileHidden) {
  const std::string question =
      "¿Detener el organismo ZOREL?\n\nDejará de publicar presencia y localhost:9137 caerá.";
  tk_.answers = {false, true};
  tk_.then_press(Button::close_box)
      .then_choose(IconItem::open_ui)  // not ready yet: nothing
      .then_choose(IconItem::manual)
      .then_choose(IconItem::view_log)
      .then_choose(IconItem::show_panel)
      .then([this] {
        EXPECT_FALSE(tk_.status().hidden);
        EXPECT_EQ(tk_.status().presents, 1);
        tk_.press(Button::close_box);
        tk_.activate_icon();
        EXPECT_FALSE(tk_.status().hidden) << "activating the icon shows the panel";
        tk_.press(Button::close_box);
      })
      .then_choose(IconItem::stop)  // answered no
      .then_choose(IconItem::stop);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(world_.urls, (std::vector<std::pair<std::string, bool>>{
                             {"http://localhost:9137/docs/MANUAL_pagina_organismo_ZOREL.pdf", false}}));
  EXPECT_EQ(world_.documents, (std::vector<fs::path>{log_path_}));
  std::vector<std::string> questions;
  for (const auto& b : tk_.boxes)
    if (b.kind == BoxKind::yes_no) {
      EXPECT_EQ(b.owner, tk_.status().window);
      EXPECT_TRUE(b.owner_hidden);
      questions.push_back(b.text);
    }
  EXPECT_EQ(questions, (std::vector<std::string>{question, question}));
  EXPECT_EQ(count(world_.log, "stop_proc"), 1);
  EXPECT_EQ(tk_.boxes.back().text, "ZOREL se cerró.\n\nMuchas gracias por participar en este experimento.");
  EXPECT_TRUE(tk_.status().closed);
  EXPECT_TRUE(tk_.icon().removed);
}

// While a handler shows its box, the icon's entries start nothing more,
// as the buttons do; only showing the panel still works.
TEST_F(StatusWindowTest, IconEntriesWhileAHandlerRunsStartNothing) {
  put_launcher();
  tk_.answers = {true};
  bool during = false;
  tk_.while_box_open = [&](const RecordedBox& box) {
    if (box.kind != BoxKind::yes_no || during) return;
    during = true;
    for (IconItem item : {IconItem::stop, IconItem::restart, IconItem::manual, IconItem::view_log,
                          IconItem::autostart})
      tk_.choose(item);
    tk_.choose(IconItem::show_panel);
    EXPECT_EQ(tk_.status().presents, 1);
  };
  tk_.then_press(Button::close_box).then_choose(IconItem::stop);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(during);
  EXPECT_EQ(count(world_.log, "stop_proc"), 1);
  EXPECT_EQ(count(world_.log, "start"), 0);
  EXPECT_EQ(count(world_.log, "autostart on"), 0);
  EXPECT_TRUE(world_.documents.empty());
  EXPECT_TRUE(world_.urls.empty());
}

// The logon switch: the mark shows what exists, read afresh before the
// menu opens; a switch that fails says so and keeps the mark true.
TEST_F(StatusWindowTest, IconSwitchesTheLogonStart) {
  struct Case {
    const char* name;
    bool before, fails;
    std::vector<std::string> boxes;
    bool after;
  };
  const Case cases[] = {
      {"switched on", false, false, {}, true},
      {"switched off", true, false, {}, false},
      {"on refused", false, true, {"No se pudo activar el inicio de ZOREL al entrar en la sesión."}, false},
      {"off refused", true, true, {"No se pudo desactivar el inicio de ZOREL al entrar en la sesión."}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolkit tk;
    FakeProcess proc;
    FakeWorld world = world_for_case();
    world.autostart = c.before;
    world.autostart_switch_fails = c.fails;
    const PanelServices services = world.services(proc);
    tk.then_choose(IconItem::autostart);
    EXPECT_EQ(run_panel(tk, proc, services), 0);
    EXPECT_EQ(world.log, std::vector<std::string>{c.before ? "autostart off" : "autostart on"});
    std::vector<std::string> texts;
    for (const auto& b : tk.boxes) {
      EXPECT_EQ(b.kind, BoxKind::warning);
      texts.push_back(b.text);
    }
    EXPECT_EQ(texts, c.boxes);
    EXPECT_EQ(tk.icon().checked[IconItem::autostart], c.after);
  }

  // Made or removed elsewhere: the menu shows it when it opens, and only
  // a change is passed on.
  tk_.then([this] {
        world_.autostart = true;
        tk_.open_icon_menu();
        tk_.open_icon_menu();
        world_.autostart = false;
        tk_.open_icon_menu();
      });
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(tk_.icon().check_changes, (std::vector<bool>{true, false}));
}

// The restart's box is read before the new launcher's panel comes, and the
// old icon goes before the new one shows.
TEST_F(StatusWindowTest, RestartSaysSoAndTakesItsIconAwayBeforeTheNewLauncherStarts) {
  put_launcher();
  bool started = false;
  world_.at_start = [&] {
    started = true;
    ASSERT_EQ(tk_.boxes.size(), 1u);
    EXPECT_EQ(tk_.boxes[0].text, "Se pidió un reinicio.\nSe abrirá de nuevo el panel de control de ZOREL.");
    EXPECT_TRUE(tk_.icon().removed);
    EXPECT_FALSE(tk_.status().closed);
  };
  tk_.while_box_open = [&](const RecordedBox&) {
    EXPECT_FALSE(started);
    EXPECT_FALSE(tk_.icon().removed);
  };
  tk_.then_choose(IconItem::restart);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(started);
  EXPECT_EQ(world_.starts.size(), 1u);
  EXPECT_EQ(tk_.boxes.size(), 1u);
}

// The icon's picture, tooltip and menu follow the organism: while a stop or
// restart runs and once the organism has ended, only the panel can be asked
// for; the groups are separated as on Windows.
TEST_F(StatusWindowTest, IconFollowsTheOrganismThroughItsEnd) {
  using gui::IconState;
  const auto only_the_panel = [](const test_support::NotificationIconRecord& icon) {
    for (const auto& [item, enabled] : icon.enabled) EXPECT_EQ(enabled, item == IconItem::show_panel);
  };
  struct Case {
    const char* name;
    std::function<void(FakeToolkit&, FakeProcess&)> end;
    // What the icon says while the organism is being stopped, if it is.
    std::optional<std::pair<IconState, std::string>> stopping;
    // ...and while the box about its end is open.
    IconState at_the_box;
    std::string tooltip_at_the_box;
  };
  const Case cases[] = {
      {"stop", [](FakeToolkit& tk, FakeProcess&) { tk.press(Button::stop); },
       std::make_pair(IconState::stopping, std::string("ZOREL — deteniéndose…")), IconState::stopped,
       "ZOREL — detenido"},
      {"restart without a launcher", [](FakeToolkit& tk, FakeProcess&) { tk.choose(IconItem::restart); },
       std::make_pair(IconState::stopping, std::string("ZOREL — reiniciándose…")), IconState::stopped,
       "ZOREL — detenido"},
      {"ends by itself", [](FakeToolkit& tk, FakeProcess& proc) {
         proc.exit_code = 3;
         tk.fire_next();
       },
       std::nullopt, IconState::failed, "ZOREL — terminó inesperadamente"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolkit tk;
    FakeProcess proc;
    FakeWorld world = world_for_case();
    world.organism_answers = true;
    tk.answers = {true};
    bool stopped = false;
    world.during_stop = [&] {
      stopped = true;
      ASSERT_TRUE(c.stopping);
      EXPECT_EQ(tk.icon().state, c.stopping->first);
      EXPECT_EQ(tk.icon().tooltip, c.stopping->second);
      only_the_panel(tk.icon());
    };
    tk.while_box_open = [&](const RecordedBox& box) {
      if (box.kind == BoxKind::yes_no) {
        // Asked, not yet confirmed: nothing has changed.
        EXPECT_EQ(tk.icon().state, IconState::running);
        EXPECT_TRUE(tk.icon().enabled[IconItem::stop]);
        return;
      }
      // After a restart that found no launcher, the poll then tells of the
      // end of the organism it stopped, as of any other end.
      const bool end_told = box.text == unexpected_end();
      EXPECT_EQ(tk.icon().state, end_told ? IconState::failed : c.at_the_box);
      EXPECT_EQ(tk.icon().tooltip, end_told ? "ZOREL — terminó inesperadamente" : c.tooltip_at_the_box);
      only_the_panel(tk.icon());
    };
    const PanelServices services = world.services(proc);
    tk.then([&] {
        const test_support::NotificationIconRecord& icon = tk.icon();
        EXPECT_EQ(icon.state, IconState::starting);
        EXPECT_FALSE(icon.enabled.at(IconItem::open_ui));
        std::vector<IconItem> after_a_line;
        for (const auto& e : icon.options.menu)
          if (e.separator_before) after_a_line.push_back(e.item);
        EXPECT_EQ(after_a_line, (std::vector<IconItem>{IconItem::autostart, IconItem::restart}));
      })
        .then_fire()
        .then([&] {
          EXPECT_EQ(tk.icon().state, IconState::running);
          EXPECT_EQ(tk.icon().tooltip, "ZOREL — en marcha en http://localhost:9137/");
          for (const auto& [item, enabled] : tk.icon().enabled) EXPECT_TRUE(enabled);
        })
        .then([&] { c.end(tk, proc); })
        .then_fire();
    run_panel(tk, proc, services);
    EXPECT_EQ(stopped, c.stopping.has_value());
  }
}

TEST_F(StatusWindowTest, FailuresInsideHandlersEndThatHandlerOnly) {
  world_.organism_answers = true;
  PanelServices services = world_.services(proc_);
  services.open_url = [](const std::string&, bool) -> bool { throw std::runtime_error("sin navegador"); };
  tk_.then_fire()
      .then_press(Button::open)
      .then_press(Button::manual)
      // The box after the hide cannot be shown: the window is hidden anyway.
      .then([this] { tk_.failing_boxes = 1; })
      .then_press(Button::close_box)
      // A poll whose next scheduling fails: nothing escapes, though
      // polling then stops.
      .then([this] { tk_.failing_timers = 1; })
      .then_fire();
  EXPECT_EQ(run_panel(tk_, proc_, services), 0);
  EXPECT_TRUE(tk_.script_ran_out) << "every step ran";
  EXPECT_TRUE(tk_.status().hidden);
  EXPECT_EQ(tk_.failed_boxes, 1);
  EXPECT_TRUE(tk_.timers.empty());
}

TEST_F(StatusWindowTest, PollWhoseProbeThrowsIsScheduledAgain) {
  PanelServices services = world_.services(proc_);
  services.http_ready = [](long long, std::chrono::milliseconds) -> bool { throw std::runtime_error("roto"); };
  tk_.then_fire().then_fire().then([this] { proc_.exit_code = 2; }).then_fire();
  EXPECT_EQ(run_panel(tk_, proc_, services), 2);
  EXPECT_TRUE(tk_.status().closed);
}

TEST_F(StatusWindowTest, LoopEndingWhileTheProcessRunsGivesZero) {
  proc_.exit_code = std::nullopt;
  tk_.then_fire();
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(tk_.script_ran_out);
  EXPECT_EQ(proc_.calls, (std::vector<std::string>{"poll", "poll"}));
}

TEST_F(StatusWindowTest, PollPendingAfterThePanelReturnedDoesNothing) {
  // The stop closes the window while a poll is still pending; a later
  // modal box (the fatal report) may run the loop again and fire it.
  tk_.answers = {true};
  tk_.then_press(Button::stop);
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(tk_.timers.size(), 1u);
  const auto boxes = tk_.boxes.size();
  const auto calls = proc_.calls.size();
  tk_.fire_next();
  EXPECT_EQ(tk_.boxes.size(), boxes);
  EXPECT_EQ(proc_.calls.size(), calls);
  EXPECT_EQ(tk_.escaped, std::vector<std::string>{});
}

TEST(StatusWindowFallback, WithoutToolkitOwnChildIsWaitedForAndFoundOrganismLeftAlone) {
  const fs::path log = "zorel.log";
  FakeProcess own;
  own.wait_result = 4;
  EXPECT_EQ(status_window_or_wait(nullptr, own, kPort, log, /*reattached=*/false), 4);
  EXPECT_EQ(own.calls, std::vector<std::string>{"wait"});

  FakeProcess found;
  found.wait_result = 0;
  EXPECT_EQ(status_window_or_wait(nullptr, found, kPort, log, /*reattached=*/true), 0);
  EXPECT_EQ(found.calls, std::vector<std::string>{}) << "the found organism was touched";
}

}  // namespace
}  // namespace zorel

namespace zorel {
namespace {

// What the profile's owner hands the panel: its two ways in for other
// threads, how a stop from outside is carried out with and without a box
// open, and the channel given up before a restart starts the new launcher.
class PanelOwnerTest : public StatusWindowTest {
 protected:
  PanelServices owned(FakeToolkit& tk, FakeProcess& proc, FakeWorld& world) {
    PanelServices services = world.services(proc);
    services.interrupted = [this] { return interrupted_; };
    services.announce = [this](std::function<void()> show, std::function<void()> stop_now) {
      ++announcements_;
      show_ = std::move(show);
      stop_now_ = std::move(stop_now);
    };
    services.stopped_from_outside = [&world] { world.log.push_back("stopped_from_outside"); };
    services.giving_up = [&world] { world.log.push_back("giving_up"); };
    (void)tk;
    return services;
  }

  // Another thread's request: it reaches the panel through the toolkit's
  // queue, which the loop empties after each step.
  void from_outside(const std::function<void()>& way_in) {
    ASSERT_TRUE(way_in) << "the panel gave no way in";
    way_in();
  }

  bool interrupted_ = false;
  int announcements_ = 0;
  std::function<void()> show_, stop_now_;
};

TEST_F(PanelOwnerTest, ShowFromOutsideRaisesTheHiddenPanel) {
  FakeToolkit tk;
  FakeProcess proc;
  FakeWorld world = world_for_case();
  const PanelServices services = owned(tk, proc, world);
  tk.then_fire()
      .then_press(Button::close_box)
      .then([&] { from_outside(show_); })
      .then([&] {
        EXPECT_FALSE(tk.status().hidden) << "still hidden";
        EXPECT_EQ(tk.status().presents, 1);
        proc.exit_code = 0;
      })
      .then_fire();
  EXPECT_EQ(run_panel(tk, proc, services), 0);
  EXPECT_EQ(announcements_, 2) << "announced once built and once gone";
  EXPECT_FALSE(show_) << "a way in left behind once the window went";
  EXPECT_FALSE(stop_now_);
}

TEST_F(PanelOwnerTest, StopFromOutsideActsAtOnceAndNeverClosesABoxUnderTheUser) {
  struct Case {
    const char* name;
    bool box_open;
    bool reattached;
  } cases[] = {
      {"idle, own child", false, false},
      {"idle, found organism", false, true},
      {"stop question open", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolkit tk;
    FakeProcess proc;
    FakeWorld world = world_for_case();
    interrupted_ = false;
    const PanelServices services = owned(tk, proc, world);
    if (c.box_open) {
      tk.answers = {false};
      tk.while_box_open = [&](const RecordedBox& box) {
        if (box.kind != BoxKind::yes_no) return;
        interrupted_ = true;
        from_outside(stop_now_);
        tk.run_posted();
        EXPECT_FALSE(tk.status().closed) << "the window closed under the question";
        EXPECT_EQ(count(world.log, "stop_proc"), 1) << "not stopped under the box";
        EXPECT_EQ(count(world.log, "stopped_from_outside"), 1);
      };
      tk.then_fire().then_press(Button::stop).then_fire();
    } else {
      // No poll comes: the request alone closes the window.
      tk.then_fire().then([&] {
        interrupted_ = true;
        from_outside(stop_now_);
      });
    }
    if (c.reattached || c.box_open) {
      const int result = [&] {
        try {
          return run_panel(tk, proc, services, c.reattached);
        } catch (const platform::Interrupted&) {
          return -1;
        }
      }();
      EXPECT_EQ(result, c.box_open ? -1 : 0);
    } else {
      EXPECT_THROW(run_status_panel(tk, proc, kPort, log_path_, false, services), platform::Interrupted);
    }
    EXPECT_FALSE(tk.script_ran_out) << "the window did not close";
    EXPECT_TRUE(tk.status().closed);
    for (const RecordedBox& b : tk.boxes) EXPECT_EQ(b.kind, BoxKind::yes_no) << b.text;
  }
}

TEST_F(PanelOwnerTest, RestartGivesUpTheChannelBeforeTheNewLauncherStarts) {
  put_launcher();
  FakeToolkit tk;
  FakeProcess proc;
  FakeWorld world = world_for_case();
  const PanelServices services = owned(tk, proc, world);
  tk.then_fire().then_press(Button::restart);
  EXPECT_EQ(run_panel(tk, proc, services), 0);
  const auto at = [&](const std::string& entry) {
    return std::find(world.log.begin(), world.log.end(), entry) - world.log.begin();
  };
  ASSERT_EQ(count(world.log, "giving_up"), 1);
  ASSERT_EQ(count(world.log, "start"), 1);
  EXPECT_LT(at("giving_up"), at("start"));
}

// The presence a background start leaves: hidden from the start; an end of
// the organism nobody looked at goes without a box, one after the panel
// was shown is told as always.
TEST_F(PanelOwnerTest, PresenceStartsHiddenAndWarnsOnlyOnceShown) {
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "shown first" : "never shown");
    FakeToolkit tk;
    FakeProcess proc;
    FakeWorld world = world_for_case();
    PanelServices services = owned(tk, proc, world);
    services.start_hidden = true;
    tk.then([&] { EXPECT_TRUE(tk.status().hidden) << "the presence showed its panel"; }).then_fire();
    if (shown) tk.then([&] { from_outside(show_); });
    tk.then([&] { proc.exit_code = 0; }).then_fire();
    EXPECT_EQ(run_panel(tk, proc, services, /*reattached=*/true), 0);
    EXPECT_TRUE(tk.status().closed);
    EXPECT_EQ(tk.boxes.size(), shown ? 1u : 0u);
  }
}

}  // namespace
}  // namespace zorel

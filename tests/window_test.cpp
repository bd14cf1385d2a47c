// The launcher's real windows on a virtual display: what a user without a
// console sees and does. Every step leaves a screenshot in
// build/window-shots/ to be looked at.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include <gmock/gmock.h>

#include "launcher/owner.h"
#include "platform/file.h"
#include "platform/process_handle.h"
#include "platform/paths.h"
#include "presence/probe.h"
#include "support/eventually.h"
#include "support/launcher_fixture.h"
#include "support/session_bus.h"
#include "support/virtual_display.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;
using namespace test_support;

using ::testing::HasSubstr;

const std::string kStatusTitle = "ZOREL Desktop";
const std::string kBoxTitle = "ZOREL";

class WindowTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    if (IsSkipped()) return;
    if (!display_.missing().empty()) GTEST_SKIP() << "no virtual display: " << display_.missing() << " is missing";
    // With every tool there, a display that does not come up is a failure:
    // a skip would hide every window test of the run.
    ASSERT_TRUE(display_.failed().empty()) << display_.failed();
    env["DISPLAY"] = display_.name();
    // No wizard, except where a test wants it.
    env["ZOREL_NOMBRE"] = "Ventanita";
    shots_ = fs::path(ZOREL_BINARY).parent_path() / "window-shots";
    fs::create_directories(shots_);
  }

  void shot(const std::string& name) {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    EXPECT_TRUE(display_.screenshot(shots_ / (test + "-" + name + ".png"))) << name;
  }

  // Waits for the message box, takes its picture and answers it with Enter
  // (Aceptar, or Sí in a question). A box that tells something is read for
  // a while first, as a user does: it must stay until answered, and so must
  // the status window under it (`window`, when there is one).
  void answer_box(const std::string& shot_name, std::optional<std::string> window = std::nullopt,
                  bool read_first = true) {
    const auto box = display_.wait_for_window(kBoxTitle);
    ASSERT_TRUE(box) << "no message box for " << shot_name;
    if (read_first) {
      std::size_t most = 0;
      const bool gone = eventually(
          [&] {
            const auto open = display_.windows(kBoxTitle);
            most = std::max(most, open.size());
            return std::find(open.begin(), open.end(), *box) == open.end();
          },
          2s);
      ASSERT_FALSE(gone) << shot_name << " went away unanswered";
      EXPECT_EQ(most, 1u) << "another box came over " << shot_name;
      if (window) {
        EXPECT_EQ(display_.windows(kStatusTitle), std::vector<std::string>{*window})
            << "the status window closed under " << shot_name;
      }
    }
    shot(shot_name);
    // A box that has only just appeared may not take keys yet: Enter is
    // pressed again on that same box until it goes, but only once the last
    // press had time to close it, or a spare Enter would answer the box
    // that comes next before anyone saw it.
    const auto gone = [&] {
      const auto open = display_.windows(kBoxTitle);
      return std::find(open.begin(), open.end(), *box) == open.end();
    };
    bool closed = false;
    for (int press = 0; press < 10 && !closed; ++press) {
      display_.keys(*box, {"Return"});
      closed = eventually(gone, 2s);
    }
    ASSERT_TRUE(closed) << shot_name << " stayed open";
  }

  // A start whose panel got ready and was then hidden with its close box,
  // its notice answered.
  void start_and_hide(pid_t& launcher) {
    launcher = start();
    const auto window = display_.wait_for_window(kStatusTitle);
    ASSERT_TRUE(window);
    ASSERT_TRUE(eventually([] { return http_ready(9100); }, 30s));
    ASSERT_TRUE(display_.close_box(*window));
    answer_box("hidden-notice");
  }

  // Presses the open button with its shortcut until the browser has been
  // asked twice: once by the browser opener, once by the button, which
  // does nothing while it still prepares. Each press gets a second to show.
  bool press_open_until_it_opens(const std::string& window) {
    for (int press = 0; press < 30; ++press) {
      display_.keys(window, {"alt+a"});
      if (eventually([&] { return browser_urls().size() >= 2; }, 1s)) return true;
    }
    return false;
  }

  VirtualDisplay display_;
  fs::path shots_;
};

TEST_F(WindowTest, StatusWindowGetsReadyAndStopsTheOrganismWhenConfirmed) {
  const pid_t launcher = start();
  const auto window = display_.wait_for_window(kStatusTitle);
  ASSERT_TRUE(window) << "the status window never showed";
  const auto size = display_.size(*window);
  EXPECT_EQ(size.height, 210);
  // Wider only when the row of buttons, with the theme's padding, needs
  // it; never narrower.
  EXPECT_GE(size.width, 400);
  EXPECT_LE(size.width, 600);
  EXPECT_FALSE(display_.resizable(*window));
  // What the menu entry's StartupWMClass names, so that docks and window
  // lists show the panel as the application it was started from.
  EXPECT_EQ(display_.wm_class(*window), "\"zorel\", \"zorel\"");
  shot("preparing");
  // While it prepares no button has the keyboard: Enter and Space press
  // nothing (the manual's page would be asked for).
  ASSERT_TRUE(display_.keys(*window, {"Return", "space"}));

  ASSERT_TRUE(press_open_until_it_opens(*window)) << "the open button never got ready";
  // A press may still be on its way when the count is read: every page
  // asked for is the organism's.
  for (const std::string& url : browser_urls()) EXPECT_EQ(url, "http://localhost:9100/");
  shot("ready");
  // Ready, the open button has the keyboard: Enter opens the page.
  const std::size_t asked = browser_urls().size();
  ASSERT_TRUE(display_.keys(*window, {"Return"}));
  EXPECT_TRUE(eventually([&] { return browser_urls().size() > asked; }, 5s)) << "Enter did not open the page";
  for (const std::string& url : browser_urls()) EXPECT_EQ(url, "http://localhost:9100/");
  // The size was decided once, for both labels of the open button.
  const auto ready = display_.size(*window);
  EXPECT_EQ(ready.width, size.width);
  EXPECT_EQ(ready.height, size.height);

  const auto engine = engine_pid();
  ASSERT_TRUE(engine);
  ASSERT_TRUE(display_.keys(*window, {"alt+d"}));
  answer_box("stop-question", window, /*read_first=*/false);
  answer_box("stopped", window);
  const RunResult r = finish(launcher, 30s);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(pid_alive(*engine));
  EXPECT_FALSE(http_ready(9100));
  EXPECT_TRUE(display_.windows(kStatusTitle).empty());
}

// A restart that finds no launcher to start: its warning, read and
// answered, and only then the warning about the end of the organism it
// stopped; the window stays under both.
//
// Run at GDK_SCALE=2, as on a small screen with a doubled desktop: the panel
// fits the 1024 x 768 screen (its buttons in two rows) rather than reaching
// past its edge.
TEST_F(WindowTest, RestartWithoutTheLauncherWarnsThenReportsTheEnd) {
  env["GDK_SCALE"] = "2";
  const pid_t launcher = start();
  const auto window = display_.wait_for_window(kStatusTitle);
  ASSERT_TRUE(window);
  const auto size = display_.size(*window);
  EXPECT_LE(size.width, 1024);
  EXPECT_GE(size.width, 800);
  EXPECT_GE(size.height, 420);
  EXPECT_LE(size.height, 768);
  shot("at-twice-the-scale");
  ASSERT_TRUE(eventually([] { return http_ready(9100); }, 30s));
  fs::remove(root / "ZOREL");
  ASSERT_TRUE(display_.keys(*window, {"alt+r"}));
  answer_box("launcher-missing", window);
  answer_box("unexpected-end", window);
  const RunResult r = finish(launcher, 30s);
  EXPECT_EQ(r.code, 0) << "the stopped organism ended with 0 after the terminate signal: " << r.err;
  EXPECT_TRUE(display_.wait_until_gone(kStatusTitle, 10s));
}

TEST_F(WindowTest, CloseBoxHidesThePanelWhichStillReportsTheEnd) {
  pid_t launcher = -1;
  start_and_hide(launcher);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(display_.windows(kStatusTitle).empty()) << "the panel is still shown";
  EXPECT_TRUE(pid_alive(launcher));
  EXPECT_TRUE(http_ready(9100)) << "closing the panel stopped the organism";

  // The organism ends by itself: the hidden panel still tells, and the
  // launcher ends with the organism's code (0 after the terminate signal).
  const auto engine = engine_pid();
  ASSERT_TRUE(engine);
  ::kill(*engine, SIGTERM);
  answer_box("unexpected-end");
  const RunResult r = finish(launcher, 30s);
  EXPECT_EQ(r.code, 0) << r.err;
}

// A start in the background on a desktop (the logon task's) ends once the
// organism answers and leaves one icon behind, whose "Mostrar panel" maps
// the panel; the panel's stop ends the organism and the icon with it.
TEST_F(WindowTest, BackgroundStartOnADisplayLeavesOneIconWhoseMenuShowsThePanel) {
  SessionBus bus;
  if (!bus.missing().empty()) GTEST_SKIP() << "no private session bus: " << bus.missing();
  StandInWatcher tray(bus.address());
  ASSERT_TRUE(tray.ready()) << "the stand-in watcher could not take its name";
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();

  const RunResult started = run({"--background"}, 60s);
  ASSERT_EQ(started.code, 0) << started.err;
  EXPECT_TRUE(http_ready(9100)) << "the background start ended before the organism answered";
  const auto engine = engine_pid();
  ASSERT_TRUE(engine);
  ASSERT_TRUE(eventually([&] { return !tray.registrations().empty(); }, 20s)) << "no icon after the start";
  const std::string service = tray.registrations().front();
  EXPECT_TRUE(display_.windows(kStatusTitle).empty()) << "the presence showed its panel unasked";
  const std::vector<MenuEntry> menu = tray.menu(service);
  ASSERT_FALSE(menu.empty());
  ASSERT_EQ(menu[0].label, "Mostrar panel");
  ASSERT_TRUE(tray.click(service, menu[0].id));
  const auto window = display_.wait_for_window(kStatusTitle, 10s);
  ASSERT_TRUE(window) << "\"Mostrar panel\" did not show the panel";
  shot("shown");
  EXPECT_EQ(tray.registrations().size(), 1u);

  ASSERT_TRUE(display_.keys(*window, {"alt+d"}));
  answer_box("stop-question", window, /*read_first=*/false);
  answer_box("stopped", window);
  EXPECT_TRUE(eventually([&] { return !pid_alive(*engine); }, 10s)) << "the organism still runs";
  EXPECT_TRUE(eventually([&] { return !tray.has_owner(service); }, 10s)) << "the icon outlived the stop";
  EXPECT_FALSE(http_ready(9100));
}

// Where no notification area exists (no watcher on the bus), the presence
// hides no way back: a later start shows its panel.
TEST_F(WindowTest, BackgroundStartWithoutANotificationAreaLeavesAPanelALaterStartShows) {
  const RunResult started = run({"--background"}, 60s);
  ASSERT_EQ(started.code, 0) << started.err;
  const auto engine = engine_pid();
  ASSERT_TRUE(engine);
  // The presence owns the profile once it answers for it.
  ASSERT_TRUE(eventually([&] { return ask_owner_status(id_dir()).has_value(); }, 20s)) << "no presence";
  EXPECT_TRUE(display_.windows(kStatusTitle).empty()) << "the presence showed its panel unasked";
  const RunResult later = run({}, 20s);
  EXPECT_EQ(later.code, 0) << later.err;
  const auto window = display_.wait_for_window(kStatusTitle, 10s);
  ASSERT_TRUE(window) << "the later start did not show the presence's panel";
  EXPECT_EQ(display_.windows(kStatusTitle).size(), 1u);
  shot("shown");
  // The presence owns an organism it did not start: `--stop` asks it, and it
  // stops that organism itself and closes without a box.
  const RunResult stop = run({"--stop"}, 20s);
  EXPECT_EQ(stop.code, 0) << stop.err;
  // Ended, collected or not: the engine's parent is long gone, and whoever
  // adopted it may take its time to collect it.
  EXPECT_FALSE(platform::ProcessHandle::open(*engine)) << "--stop answered before the organism ended";
  EXPECT_FALSE(http_ready(9100));
  EXPECT_TRUE(eventually([&] { return !ask_owner_status(id_dir()); }, 10s)) << "the presence stayed";
  EXPECT_TRUE(display_.windows(kBoxTitle).empty()) << "a box after the stop";
  EXPECT_TRUE(display_.wait_until_gone(kStatusTitle, 10s));
}

// A second start while the first one's panel is hidden: the first panel
// comes back, the browser opens once more, the second start ends with 0
// and adds no icon; stopping then shows the closing box alone.
TEST_F(WindowTest, SecondStartShowsTheFirstPanelAndAddsNothing) {
  SessionBus bus;
  if (!bus.missing().empty()) GTEST_SKIP() << "no private session bus: " << bus.missing();
  StandInWatcher tray(bus.address());
  ASSERT_TRUE(tray.ready()) << "the stand-in watcher could not take its name";
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();

  pid_t first = -1;
  start_and_hide(first);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(display_.wait_until_gone(kStatusTitle));
  const std::size_t opened = browser_urls(1).size();

  const RunResult second = run({}, 20s);
  EXPECT_EQ(second.code, 0) << second.err;
  const auto shown = display_.wait_for_window(kStatusTitle, 10s);
  ASSERT_TRUE(shown) << "the hidden panel did not come back";
  shot("shown-by-the-second-start");
  EXPECT_EQ(display_.windows(kStatusTitle).size(), 1u) << "a second panel";
  EXPECT_EQ(browser_urls(opened + 1).size(), opened + 1);
  EXPECT_EQ(tray.registrations().size(), 1u) << "a second icon";

  const auto engine = engine_pid();
  ASSERT_TRUE(engine);
  ASSERT_TRUE(display_.keys(*shown, {"alt+d"}));
  answer_box("stop-question", shown, /*read_first=*/false);
  answer_box("stopped", shown);
  const RunResult r = finish(first, 30s);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(display_.windows(kBoxTitle).empty()) << "a box after the closing one";
  EXPECT_FALSE(pid_alive(*engine));
  EXPECT_FALSE(http_ready(9100));
}

// `--stop` from outside while the owner's panel is hidden: it closes
// without a box, and both launchers end with 0.
TEST_F(WindowTest, StopFromOutsideClosesTheHiddenPanelWithoutWarning) {
  pid_t first = -1;
  start_and_hide(first);
  if (HasFatalFailure()) return;
  const auto engine = engine_pid();
  ASSERT_TRUE(engine);

  const pid_t stop = start({"--stop"});
  // Whether a launcher has ended, leaving it to finish() to collect.
  const auto ended = [](pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
  };
  // Any box would keep its launcher waiting for an answer.
  std::size_t boxes = 0;
  eventually(
      [&] {
        boxes += display_.windows(kBoxTitle).size();
        return ended(first) && ended(stop);
      },
      20s);
  shot("stopped");
  EXPECT_EQ(boxes, 0u) << "a box was shown";
  const RunResult s = finish(stop, 5s);
  EXPECT_EQ(s.code, 0) << s.err;
  const RunResult r = finish(first, 5s);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(display_.windows(kStatusTitle).empty());
  EXPECT_FALSE(pid_alive(*engine));
  EXPECT_FALSE(fs::exists(pid_path()));
  EXPECT_FALSE(http_ready(9100));
}

// The notification icon on a private session bus, read and clicked the way
// a desktop's tray does: one registration, the item's properties and menu,
// "Mostrar panel" brings the hidden panel back, "Detener ZOREL" asks first,
// and the item leaves the bus with the launcher.
TEST_F(WindowTest, NotificationIconRegistersOnceAndItsMenuRunsThePanel) {
  SessionBus bus;
  if (!bus.missing().empty()) GTEST_SKIP() << "no private session bus: " << bus.missing();
  StandInWatcher tray(bus.address());
  ASSERT_TRUE(tray.ready()) << "the stand-in watcher could not take its name";
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  // The icon theme as the package leaves it: the tray is given the icon's
  // name as well as the pictures.
  const fs::path data = dir / "datos";
  fs::create_directories(data / "icons/hicolor/scalable/apps");
  fs::copy_file(fs::path(ZOREL_SOURCE_DIR) / "installer/zorel.svg", data / "icons/hicolor/scalable/apps/zorel.svg");
  env["XDG_DATA_DIRS"] = path_utf8(data) + ":/usr/local/share:/usr/share";

  const pid_t launcher = start();
  const auto window = display_.wait_for_window(kStatusTitle);
  ASSERT_TRUE(window);
  ASSERT_TRUE(eventually([&] { return !tray.registrations().empty(); }, 20s)) << "the item never registered";
  const std::string service = tray.registrations().front();
  EXPECT_EQ(service, "org.kde.StatusNotifierItem-" + std::to_string(launcher) + "-1");

  auto props = tray.item_properties(service);
  EXPECT_EQ(props["Id"], "zorel");
  EXPECT_EQ(props["Title"], "ZOREL");
  EXPECT_EQ(props["Status"], "Active");
  EXPECT_EQ(props["Category"], "ApplicationStatus");
  EXPECT_EQ(props["ItemIsMenu"], "false");
  EXPECT_EQ(props["Menu"], "/MenuBar");
  EXPECT_EQ(props["IconName"], "zorel");
  // The product's picture in the usual tray sizes, 4 bytes a pixel.
  EXPECT_EQ(props["IconPixmap"],
            "16x16:1024 22x22:1936 24x24:2304 32x32:4096 48x48:9216 64x64:16384");

  // The open entry and the tooltip follow the organism as the button does.
  ASSERT_TRUE(eventually([] { return http_ready(9100); }, 30s));
  ASSERT_TRUE(eventually([&] { return tray.tooltip_title(service) == "ZOREL — en marcha en http://localhost:9100/"; },
                         10s))
      << tray.tooltip_title(service).value_or("(none)");
  // The state's mark in the picture's corner: green while it runs; also as
  // the overlay, for the tray that shows the themed icon by its name.
  EXPECT_EQ(tray.icon_pixel(service, 32, 24, 24), "#2ea043");
  EXPECT_EQ(tray.icon_pixel(service, 32, 24, 24, "OverlayIconPixmap"), "#2ea043");
  // The menu in three groups, as on Windows; a separator has no label.
  std::vector<MenuEntry> menu = tray.menu(service);
  std::vector<std::string> labels;
  for (const MenuEntry& e : menu) labels.push_back(e.type == "separator" ? "----" : e.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Mostrar panel", "Abrir en navegador", "Ver registro", "Manual", "----",
                                              "Iniciar al entrar en la sesión", "----", "Reiniciar",
                                              "Detener ZOREL"}));
  ASSERT_EQ(menu.size(), 9u);
  for (const MenuEntry& e : menu) {
    SCOPED_TRACE(e.label);
    EXPECT_TRUE(e.enabled);
  }
  // No autostart entry in the test's own home: the mark is off.
  EXPECT_EQ(menu[5].toggle_type, "checkmark");
  EXPECT_EQ(menu[5].toggle_state, 0);
  // Any caller on the bus may ask for any depth: the deepest and the
  // shallowest numbers give the whole menu and nothing, and the launcher
  // (the sanitized one too) lives on.
  EXPECT_EQ(tray.menu(service, std::numeric_limits<int>::min()).size(), 9u);
  EXPECT_EQ(tray.menu(service, std::numeric_limits<int>::max()).size(), 9u);
  EXPECT_EQ(tray.menu(service, 0).size(), 0u);
  EXPECT_EQ(tray.menu(service).size(), 9u);
  const auto id_of = [&](const std::string& label) {
    for (const MenuEntry& e : menu)
      if (e.label == label) return e.id;
    ADD_FAILURE() << "no entry " << label;
    return -1;
  };

  // Hidden with its close box, the panel says where to find it again.
  ASSERT_TRUE(display_.close_box(*window));
  answer_box("hidden-notice-with-icon");
  ASSERT_TRUE(display_.wait_until_gone(kStatusTitle));
  ASSERT_TRUE(tray.click(service, id_of("Mostrar panel")));
  const auto shown = display_.wait_for_window(kStatusTitle, 10s);
  ASSERT_TRUE(shown) << "\"Mostrar panel\" did not show the hidden panel";
  shot("shown-again");

  // Hidden again, the stop from the menu asks first; its box stays.
  ASSERT_TRUE(display_.close_box(*shown));
  answer_box("hidden-notice-again");
  ASSERT_TRUE(display_.wait_until_gone(kStatusTitle));
  const auto engine = engine_pid();
  ASSERT_TRUE(engine);
  ASSERT_TRUE(tray.click(service, id_of("Detener ZOREL")));
  answer_box("stop-question-from-the-icon");
  // Stopped, with its closing box still open: only the panel can be asked
  // for, and the icon and its tooltip say so.
  ASSERT_TRUE(display_.wait_for_window(kBoxTitle));
  EXPECT_TRUE(eventually([&] { return tray.tooltip_title(service) == "ZOREL — detenido"; }, 10s))
      << tray.tooltip_title(service).value_or("(none)");
  EXPECT_EQ(tray.icon_pixel(service, 32, 24, 24), "#808080") << "the icon does not show a stopped organism";
  EXPECT_EQ(tray.icon_pixel(service, 32, 24, 24, "OverlayIconPixmap"), "#808080");
  for (const MenuEntry& e : tray.menu(service)) {
    if (e.type == "separator") continue;
    SCOPED_TRACE(e.label);
    EXPECT_EQ(e.enabled, e.label == "Mostrar panel");
  }
  answer_box("stopped-from-the-icon");
  const RunResult r = finish(launcher, 30s);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(eventually([&] { return !pid_alive(*engine); }, 10s)) << "the organism still runs";
  EXPECT_TRUE(eventually([&] { return !tray.has_owner(service); }, 5s)) << "the item outlived its launcher";
  EXPECT_EQ(tray.registrations().size(), 1u);
}

TEST_F(WindowTest, FirstStartAsksInTheWizardWindow) {
  env.erase("ZOREL_NOMBRE");
  const pid_t launcher = start();
  const auto wizard = display_.wait_for_window("ZOREL — Primer arranque");
  ASSERT_TRUE(wizard) << "the wizard window never showed";
  const auto size = display_.size(*wizard);
  EXPECT_EQ(size.width, 420);
  EXPECT_EQ(size.height, 280);
  EXPECT_FALSE(display_.resizable(*wizard));
  // The name field has the focus: a new name replaces the default, and the
  // button, three steps further, accepts. The field takes 14 characters
  // and refuses the 15th, even typed at the start.
  ASSERT_TRUE(display_.keys(*wizard, {"ctrl+a", "P", "e", "p", "i", "t", "a", "space", "d", "e", "l", "space", "R",
                                      "iacute", "o", "Home", "X"}));
  shot("wizard");
  ASSERT_TRUE(display_.keys(*wizard, {"Tab", "Tab", "Tab", "space"}));
  ASSERT_TRUE(display_.wait_until_gone("ZOREL — Primer arranque"));

  const auto window = display_.wait_for_window(kStatusTitle);
  ASSERT_TRUE(window) << "the start did not go on after the wizard";
  EXPECT_THAT(read_file(config_dir() / "organismo.env"), HasSubstr("QOR_ORGANISMO_NOMBRE=Pepita del Río\n"));
  ::kill(launcher, SIGTERM);
  const RunResult r = finish(launcher, 30s);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(http_ready(9100)) << "the organism outlived its launcher";
}

TEST_F(WindowTest, FatalReportIsAnErrorBox) {
  fs::remove_all(root / "app" / "sinterna");
  const pid_t launcher = start();
  answer_box("fatal");
  const RunResult r = finish(launcher, 30s);
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("No se encuentra sinterna"));
  // The box was the report: no console prompt followed it.
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace zorel

// The real status panel on a real window toolkit, over a pretend organism,
// driven as a user would: press a button, then read each box that shows and
// answer it only after a while. Each backend's tests say how to find boxes
// and press buttons on their system; the script and its checks are shared.
//
// The driver runs from the toolkit's own timers, which keep firing inside
// the boxes' modal loops and during the panel's waits: a driver that stops
// ticking shows a window that stopped taking events.
#ifndef ZOREL_TESTS_SUPPORT_PANEL_SCENARIO_H_
#define ZOREL_TESTS_SUPPORT_PANEL_SCENARIO_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/toolkit.h"
#include "panel/status_window.h"
#include "panel/status_window_texts.h"
#include "platform/deadline.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace zorel::test_support {

// An organism that runs until the panel stops it; the stop takes a while,
// as a real one's does.
class PretendOrganism final : public SupervisedProcess {
 public:
  std::atomic<bool> ended{false};
  int exit_code = 0;

  std::optional<int> pid() const override { return std::nullopt; }
  std::optional<int> poll() override { return ended ? std::optional<int>(exit_code) : std::nullopt; }
  void terminate() override { ended = true; }
  void kill() override { ended = true; }
  std::optional<int> wait(std::optional<std::chrono::milliseconds>) override { return exit_code; }
};

// How a backend's test reaches its windows.
struct PanelDriver {
  struct Box {
    const void* id;  // the box's native window
    std::string text;
  };
  /// The message boxes titled "ZOREL" that are shown now.
  std::function<std::vector<Box>()> boxes;
  /// Answers the box: yes (or its only button), or no.
  std::function<void(const Box&, bool yes)> answer;
  /// Clicks the status window's button with this label.
  std::function<void(const std::string& label)> press;
  /// Whether the status window still exists.
  std::function<bool()> window_exists;
  /// Closes the status window when the scenario has gone wrong, so that the
  /// panel returns.
  std::function<void()> close_window;
};

struct PanelScenario {
  std::string button;  // the label pressed first
  bool launcher_present = true;
  int exit_code = 0;
  /// The boxes expected, in order (see reads()); each is answered with yes (or its only
  /// button). The question is answered at once, every other box after
  /// `hold` unanswered.
  std::vector<std::string> boxes;
  // Long enough that a loop that stands still while the organism stops is
  // told apart from a busy machine's hiccup.
  double stop_seconds = 3.0;
  double hold = 2.0;
};

struct PanelOutcome {
  int result = -1;
  /// What went wrong, as the driver saw it; empty when nothing did.
  std::vector<std::string> faults;
  /// The longest time between two ticks of the driver after the press: how
  /// long the window took no events at a stretch.
  double longest_stall = 0;
  /// Each button press that reached stop or restart.
  int stops = 0;
};

// An expected text that ends with a line break is the start of the box's
// text (the rest is a path made for the test).
inline bool reads(const std::string& text, const std::string& expected) {
  if (!expected.empty() && expected.back() == '\n') return text.starts_with(expected);
  return text == expected;
}

/// Plays `scenario` on `toolkit` and gives what came of it. While the panel
/// waits for the organism, the driver presses the same button again.
inline PanelOutcome play_panel_scenario(gui::Toolkit& toolkit, const PanelDriver& driver,
                                        const PanelScenario& scenario) {
  using Clock = std::chrono::steady_clock;
  const auto seconds_since = [](Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
  };
  TempDir root;
  if (scenario.launcher_present) platform::write_file(root.path() / platform::kLauncherFileName, "launcher");
  PretendOrganism organism;
  organism.exit_code = scenario.exit_code;
  PanelOutcome out;
  std::atomic<bool> stopping{false};

  PanelServices s;
  s.http_ready = [&](long long, std::chrono::milliseconds) { return !organism.ended; };
  s.port_open = [&](const std::string&, long long, std::chrono::milliseconds) { return !organism.ended; };
  s.open_url = [](const std::string&, bool) { return true; };
  s.open_document = [](const std::filesystem::path&) { return true; };
  s.start_process = [](const std::filesystem::path&, const std::filesystem::path&) {};
  s.pause = [](std::chrono::milliseconds how_long) { std::this_thread::sleep_for(how_long); };
  s.now = [] { return Clock::now(); };
  s.install_root = [&] { return root.path(); };
  s.stop_proc = [&](SupervisedProcess& p) {
    ++out.stops;
    stopping = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(scenario.stop_seconds));
    p.terminate();
    stopping = false;
  };
  s.interrupted = [] { return false; };
  // This system's own launcher and words, as the real panel has them.
  s.launcher_file = platform::kLauncherFileName;
  s.words = panel_texts::system_words();

  struct State {
    bool pressed = false, pressed_again = false, done = false;
    std::size_t next = 0;  // the box expected next
    std::optional<PanelDriver::Box> shown;
    std::vector<const void*> answered;
    Clock::time_point shown_at, last_tick;
  };
  auto st = std::make_shared<State>();
  const auto fault = [&](const std::string& what) {
    if (std::find(out.faults.begin(), out.faults.end(), what) == out.faults.end()) out.faults.push_back(what);
  };
  // Gives up after a generous deadline, so that a broken panel fails the
  // test instead of hanging it.
  const platform::Deadline give_up(
      std::chrono::duration<double>(30 + scenario.hold * static_cast<double>(scenario.boxes.size())));

  std::function<void()> tick = [&, st] {
    if (st->done) return;
    toolkit.after(20, tick);
    if (st->pressed) out.longest_stall = std::max(out.longest_stall, seconds_since(st->last_tick));
    st->last_tick = Clock::now();
    if (give_up.passed()) {
      fault("the scenario did not end in time");
      st->done = true;
      driver.close_window();
      return;
    }
    if (!st->pressed) {
      st->pressed = true;
      driver.press(scenario.button);
      return;
    }
    if (stopping && !st->pressed_again) {
      // A user who clicks again while the organism stops.
      st->pressed_again = true;
      driver.press(scenario.button);
    }
    std::vector<PanelDriver::Box> boxes = driver.boxes();
    // A box still going away after its answer is no new one.
    std::erase_if(boxes, [&](const PanelDriver::Box& b) {
      return std::find(st->answered.begin(), st->answered.end(), b.id) != st->answered.end();
    });
    if (boxes.size() > 1) fault("two boxes at once: \"" + boxes[0].text + "\" and \"" + boxes[1].text + "\"");
    if (st->shown) {
      const bool still = std::any_of(boxes.begin(), boxes.end(),
                                     [&](const PanelDriver::Box& b) { return b.id == st->shown->id; });
      if (!still) {
        fault("\"" + st->shown->text + "\" went away unanswered");
        st->shown.reset();
        ++st->next;
        return;
      }
      if (!driver.window_exists()) fault("the status window closed under \"" + st->shown->text + "\"");
      const bool question = st->shown->text == panel_texts::stop_question(9100);
      if (question || seconds_since(st->shown_at) >= scenario.hold) {
        driver.answer(*st->shown, true);
        st->answered.push_back(st->shown->id);
        st->shown.reset();
        ++st->next;
      }
      return;
    }
    if (boxes.empty()) {
      if (st->next >= scenario.boxes.size() && !driver.window_exists()) st->done = true;
      return;
    }
    st->shown = boxes.front();
    st->shown_at = Clock::now();
    if (st->next >= scenario.boxes.size()) {
      fault("a box more than expected: \"" + boxes.front().text + "\"");
    } else if (!reads(boxes.front().text, scenario.boxes[st->next])) {
      fault("box " + std::to_string(st->next + 1) + " reads \"" + boxes.front().text + "\", not \"" +
            scenario.boxes[st->next] + "\"");
    }
  };
  toolkit.after(300, tick);
  out.result = run_status_panel(toolkit, organism, 9100, root.path() / "zorel.log", false, s);
  // A tick still pending finds the scenario done and does nothing more.
  st->done = true;
  if (st->next < scenario.boxes.size()) fault("only " + std::to_string(st->next) + " boxes were seen");
  return out;
}

struct PanelCase {
  const char* name;
  PanelScenario scenario;
  int result;
};

/// Stop, restart, and restart with the launcher missing: its warning, and
/// only once that is answered, the warning about the end of the organism.
inline std::vector<PanelCase> panel_cases() {
  using namespace panel_texts;
  const std::string stopped = kStopped, asked = kRestartAsked, missing = system_words().launcher_missing;
  return {
      {"stop", {kStopButton, true, 0, {stop_question(9100), stopped}}, 0},
      {"restart", {kRestartButton, true, 0, {asked}}, 0},
      {"restart without the launcher", {kRestartButton, false, 5, {missing, kUnexpectedEnd}}, 5},
  };
}

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_PANEL_SCENARIO_H_

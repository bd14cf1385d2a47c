// A window toolkit for unit tests: nothing is drawn; every box, window,
// button state and timer is recorded, and the test drives the event loop.
//
//   FakeToolkit tk;
//   tk.answers = {true};                       // the first yes/no box: "Sí"
//   tk.then_fire()                             // the first poll
//     .then_press(FakeToolkit::Button::stop);  // then "Detener ZOREL"
//   run_status_panel(tk, ...);                 // run() plays the script
//
// run() plays the scripted steps one by one until the window is closed; when
// the script runs out first it returns as if the loop had ended with the
// window still open (and notes it). Timers are never fired by themselves:
// fire_next() (or a then_fire() step) runs the earliest one. Presses reach a
// handler only as a real window would deliver them: not on a hidden or
// closed window, not on a disabled open button. The notification icon's
// entries are chosen with choose() (only while the icon is there and the
// entry enabled), whether the window is shown or hidden.
#ifndef ZOREL_TESTS_SUPPORT_FAKE_TOOLKIT_H_
#define ZOREL_TESTS_SUPPORT_FAKE_TOOLKIT_H_

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gui/toolkit.h"

namespace zorel::test_support {

struct RecordedBox {
  gui::BoxKind kind;
  std::string title;
  std::string text;
  /// The owner as given: null for a box without owner.
  const gui::Window* owner = nullptr;
  /// Whether that owner was hidden when the box showed.
  bool owner_hidden = false;
  /// error_box_with_hidden_owner() rather than message_box().
  bool hidden_owner_box = false;
};

// What one status window showed and went through; it outlives the window.
struct StatusWindowRecord {
  gui::StatusWindowTexts texts;
  gui::StatusWindowHandlers handlers;
  const gui::Window* window = nullptr;
  std::string open_label;
  bool open_enabled = false;
  /// Every set_open_button() call, in order.
  std::vector<std::pair<std::string, bool>> open_changes;
  bool hidden = false;
  bool closed = false;
  /// How many times present() was called.
  int presents = 0;
  /// The address as set_address() last made it (the texts' until then).
  std::string address;
};

// What one notification icon showed; it outlives the icon.
struct NotificationIconRecord {
  gui::NotificationIconOptions options;
  std::string tooltip;
  /// Every set_tooltip() call, in order.
  std::vector<std::string> tooltips;
  std::map<gui::IconItem, bool> enabled, checked;
  gui::IconState state = gui::IconState::starting;
  /// Every set_state() call, in order.
  std::vector<gui::IconState> states;
  /// Every set_item_checked() call, in order.
  std::vector<bool> check_changes;
  /// Whether the system shows it (arranged by the test).
  bool shown = true;
  /// The icon object was destroyed.
  bool removed = false;

  const gui::IconMenuEntry* entry(gui::IconItem item) const {
    for (const auto& e : options.menu)
      if (e.item == item) return &e;
    return nullptr;
  }
};

struct WizardWindowRecord {
  gui::WizardWindowTexts texts;
  gui::WizardWindowHandlers handlers;
  const gui::Window* window = nullptr;
  /// What the user has typed or chosen; starts with the initial values.
  std::string name, gender, tone;
  bool closed = false;
};

class FakeToolkit final : public gui::Toolkit {
 public:
  enum class Button { open, manual, restart, stop, close_box, wizard_ok, wizard_close_box };

  // ---- Arranged by the test.
  /// Answers of the yes/no boxes, in order; with none left a box counts as
  /// closed without an answer (not yes).
  std::deque<bool> answers;
  /// Runs while each box is shown (after it is recorded), e.g. to fire a
  /// timer the way a modal box's own loop would.
  std::function<void(const RecordedBox&)> while_box_open;
  /// Runs once a wait_painting() work is done, as if its events had come
  /// in during the wait: e.g. a timer fired or a button pressed meanwhile.
  std::function<void()> while_waiting;
  /// The next this many boxes fail to show (std::runtime_error).
  int failing_boxes = 0;
  /// The next this many after() calls fail.
  int failing_timers = 0;
  /// The next this many close() calls fail.
  int failing_closes = 0;
  bool fail_create = false;
  bool fail_run = false;
  /// False: this desktop has no notification area (no icon is made).
  bool icon_available = true;
  /// Whether the icons made are shown by the system.
  bool icon_shown = true;
  /// Steps played by run().
  std::deque<std::function<void()>> script;

  FakeToolkit& then(std::function<void()> step) {
    script.push_back(std::move(step));
    return *this;
  }
  FakeToolkit& then_fire() { return then([this] { fire_next(); }); }
  FakeToolkit& then_press(Button b) { return then([this, b] { press(b); }); }

  // ---- What happened.
  std::vector<RecordedBox> boxes;
  int failed_boxes = 0;
  std::vector<std::shared_ptr<StatusWindowRecord>> status_windows;
  std::vector<std::shared_ptr<WizardWindowRecord>> wizard_windows;
  std::vector<std::shared_ptr<NotificationIconRecord>> icons;
  struct Timer {
    int milliseconds;
    std::function<void()> callback;
  };
  std::deque<Timer> timers;
  /// Work handed over by post(), from any thread; run_posted() runs it.
  std::mutex posted_mutex;
  std::vector<std::function<void()>> posted;
  void run_posted() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard<std::mutex> lock(posted_mutex);
      now.swap(posted);
    }
    for (auto& callback : now) callback();
  }
  /// Exceptions that reached the toolkit from a handler or a timer; a real
  /// backend drops them, so the logic must catch its own.
  std::vector<std::string> escaped;
  /// How many wait_painting() calls there were, and whether one's work is
  /// running now.
  int waits = 0;
  bool waiting = false;
  /// run() returned because the script ran out while the window was open.
  bool script_ran_out = false;

  StatusWindowRecord& status() {
    if (status_windows.empty()) throw std::logic_error("no status window was built");
    return *status_windows.back();
  }
  NotificationIconRecord& icon() {
    if (icons.empty()) throw std::logic_error("no notification icon was made");
    return *icons.back();
  }
  WizardWindowRecord& wizard() {
    if (wizard_windows.empty()) throw std::logic_error("no wizard window was built");
    return *wizard_windows.back();
  }

  /// Runs the earliest pending timer.
  void fire_next() {
    if (timers.empty()) {
      ADD_FAILURE() << "no timer is pending";
      return;
    }
    Timer t = std::move(timers.front());
    timers.pop_front();
    deliver(t.callback);
  }

  /// An entry of the icon's menu chosen, as the system delivers it: only
  /// while the icon is there, and only when the entry is enabled.
  void choose(gui::IconItem item) {
    NotificationIconRecord& i = icon();
    if (i.removed) return;
    const gui::IconMenuEntry* e = i.entry(item);
    if (!e) {
      ADD_FAILURE() << "the menu has no such entry";
      return;
    }
    auto enabled = i.enabled.find(item);
    if (enabled != i.enabled.end() ? enabled->second : e->enabled) deliver(e->handler);
  }
  FakeToolkit& then_choose(gui::IconItem item) { return then([this, item] { choose(item); }); }

  /// A left click on the icon (Activate on Linux).
  void activate_icon() {
    if (!icon().removed) deliver(icon().options.activate);
  }

  /// The menu is about to open.
  void open_icon_menu() {
    if (!icon().removed && icon().options.menu_opening) deliver(icon().options.menu_opening);
  }

  /// A click, delivered only where a real window would deliver it.
  void press(Button b) {
    if (b == Button::wizard_ok || b == Button::wizard_close_box) {
      WizardWindowRecord& w = wizard();
      if (w.closed) return;
      deliver(b == Button::wizard_ok ? w.handlers.on_ok : w.handlers.on_close);
      return;
    }
    StatusWindowRecord& w = status();
    if (w.closed || w.hidden) return;
    switch (b) {
      case Button::open:
        if (w.open_enabled) deliver(w.handlers.open_ui);
        break;
      case Button::manual: deliver(w.handlers.open_manual); break;
      case Button::restart: deliver(w.handlers.restart); break;
      case Button::stop: deliver(w.handlers.stop); break;
      case Button::close_box: deliver(w.handlers.on_close); break;
      default: break;
    }
  }

  // ---- gui::Toolkit
  bool message_box(gui::BoxKind kind, const std::string& title, const std::string& text,
                   gui::Window* owner) override {
    RecordedBox box{kind, title, text, owner, owner_hidden(owner), false};
    if (failing_boxes > 0) {
      --failing_boxes;
      ++failed_boxes;
      throw std::runtime_error("la caja no se pudo mostrar");
    }
    boxes.push_back(box);
    if (while_box_open) while_box_open(box);
    if (kind != gui::BoxKind::yes_no) return true;
    if (answers.empty()) return false;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }

  void error_box_with_hidden_owner(const std::string& title, const std::string& text) override {
    if (failing_boxes > 0) {
      --failing_boxes;
      ++failed_boxes;
      throw std::runtime_error("la caja no se pudo mostrar");
    }
    boxes.push_back(RecordedBox{gui::BoxKind::error, title, text, nullptr, false, true});
  }

  std::unique_ptr<gui::StatusWindow> create_status_window(const gui::StatusWindowTexts& texts,
                                                          gui::StatusWindowHandlers handlers) override {
    if (fail_create) throw std::runtime_error("no se pudo crear la ventana");
    auto record = std::make_shared<StatusWindowRecord>();
    record->texts = texts;
    record->handlers = std::move(handlers);
    record->open_label = texts.open_button;
    record->open_enabled = false;
    record->address = texts.address;
    auto window = std::make_unique<StatusWin>(*this, record);
    record->window = window.get();
    status_windows.push_back(record);
    return window;
  }

  std::unique_ptr<gui::WizardWindow> create_wizard_window(const gui::WizardWindowTexts& texts,
                                                          gui::WizardWindowHandlers handlers) override {
    if (fail_create) throw std::runtime_error("no se pudo crear la ventana");
    auto record = std::make_shared<WizardWindowRecord>();
    record->texts = texts;
    record->handlers = std::move(handlers);
    record->name = texts.name_initial;
    record->gender = texts.gender_initial;
    record->tone = texts.tone_initial;
    auto window = std::make_unique<WizardWin>(*this, record);
    record->window = window.get();
    wizard_windows.push_back(record);
    return window;
  }

  std::unique_ptr<gui::NotificationIcon> create_notification_icon(gui::NotificationIconOptions options) override {
    if (!icon_available) return nullptr;
    auto record = std::make_shared<NotificationIconRecord>();
    record->tooltip = options.tooltip;
    record->state = options.state;
    for (const auto& e : options.menu) {
      record->enabled[e.item] = e.enabled;
      if (e.checked) record->checked[e.item] = *e.checked;
    }
    record->options = std::move(options);
    record->shown = icon_shown;
    icons.push_back(record);
    return std::make_unique<Icon>(record);
  }

  void after(int milliseconds, std::function<void()> callback) override {
    if (failing_timers > 0) {
      --failing_timers;
      throw std::runtime_error("no se pudo programar");
    }
    timers.push_back(Timer{milliseconds, std::move(callback)});
  }

  // Posted work runs as the next step of the loop's script.
  void post(std::function<void()> callback) noexcept override {
    std::lock_guard<std::mutex> lock(posted_mutex);
    posted.push_back(std::move(callback));
  }

  void run(gui::Window& window) override {
    if (fail_run) throw std::runtime_error("el bucle no pudo correr");
    while (!window.closed()) {
      if (script.empty()) {
        script_ran_out = true;
        return;
      }
      auto step = std::move(script.front());
      script.pop_front();
      step();
      run_posted();
    }
  }

  void wait_painting(const std::function<void()>& work) override {
    ++waits;
    waiting = true;
    try {
      work();
    } catch (...) {
      waiting = false;
      throw;
    }
    waiting = false;
    if (while_waiting) while_waiting();
  }

 private:
  class StatusWin final : public gui::StatusWindow {
   public:
    StatusWin(FakeToolkit& tk, std::shared_ptr<StatusWindowRecord> r) : tk_(tk), r_(std::move(r)) {}
    void hide() override { r_->hidden = true; }
    void close() override {
      tk_.maybe_fail_close();
      r_->closed = true;
    }
    bool closed() const override { return r_->closed; }
    void present() override {
      if (r_->closed) return;
      r_->hidden = false;
      ++r_->presents;
    }
    void set_open_button(const std::string& label, bool enabled) override {
      r_->open_label = label;
      r_->open_enabled = enabled;
      r_->open_changes.emplace_back(label, enabled);
    }
    void set_address(const std::string& address) override { r_->address = address; }

   private:
    FakeToolkit& tk_;
    std::shared_ptr<StatusWindowRecord> r_;
  };

  class Icon final : public gui::NotificationIcon {
   public:
    explicit Icon(std::shared_ptr<NotificationIconRecord> r) : r_(std::move(r)) {}
    ~Icon() override { r_->removed = true; }
    bool shown() const override { return r_->shown; }
    void set_tooltip(const std::string& text) override {
      r_->tooltip = text;
      r_->tooltips.push_back(text);
    }
    void set_state(gui::IconState state) override {
      r_->state = state;
      r_->states.push_back(state);
    }
    void set_item_enabled(gui::IconItem item, bool enabled) override { r_->enabled[item] = enabled; }
    void set_item_checked(gui::IconItem item, bool checked) override {
      r_->checked[item] = checked;
      r_->check_changes.push_back(checked);
    }

   private:
    std::shared_ptr<NotificationIconRecord> r_;
  };

  class WizardWin final : public gui::WizardWindow {
   public:
    WizardWin(FakeToolkit& tk, std::shared_ptr<WizardWindowRecord> r) : tk_(tk), r_(std::move(r)) {}
    void hide() override {}
    void close() override {
      tk_.maybe_fail_close();
      r_->closed = true;
    }
    bool closed() const override { return r_->closed; }
    std::string name_text() const override { return r_->name; }
    std::string gender_value() const override { return r_->gender; }
    std::string tone_value() const override { return r_->tone; }

   private:
    FakeToolkit& tk_;
    std::shared_ptr<WizardWindowRecord> r_;
  };

  void maybe_fail_close() {
    if (failing_closes > 0) {
      --failing_closes;
      throw std::runtime_error("no se pudo cerrar");
    }
  }

  bool owner_hidden(const gui::Window* owner) const {
    for (const auto& w : status_windows)
      if (w->window == owner) return w->hidden;
    return false;
  }

  // As a real backend does: whatever a handler lets escape is dropped here,
  // and noted for the test.
  void deliver(const std::function<void()>& callback) {
    if (!callback) {
      ADD_FAILURE() << "no handler was given";
      return;
    }
    try {
      callback();
    } catch (const std::exception& e) {
      escaped.push_back(e.what());
    } catch (...) {
      escaped.push_back("(not a std::exception)");
    }
  }
};

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_FAKE_TOOLKIT_H_

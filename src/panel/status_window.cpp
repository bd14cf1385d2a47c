#include "panel/status_window.h"

#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "autostart/logon_task.h"
#include "panel/status_window_texts.h"
#include "platform/child_process.h"
#include "platform/desktop.h"
#include "platform/interrupt.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "presence/browser_opener.h"
#include "presence/port_policy.h"
#include "presence/probe.h"
#include "process/termination.h"
#include "profile/locations.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

using namespace panel_texts;

inline constexpr const char* kManualFile = "MANUAL_pagina_organismo_ZOREL.pdf";

using std::chrono::milliseconds;

inline constexpr int kPollDelayMs = 500;
// The readiness probe's usual limit, for the poll and the open button.
inline constexpr milliseconds kReadyTimeout{800};
inline constexpr milliseconds kSilenceConnectTimeout{350};
inline constexpr milliseconds kSilenceProbeTimeout{300};
inline constexpr milliseconds kRestartPause{600};
inline constexpr milliseconds kRestartSilenceWait{8000};
inline constexpr milliseconds kRestartSilenceStep{250};
inline constexpr int kStopSilenceTests = 20;
inline constexpr milliseconds kStopSilenceStep{200};

// A failure inside a handler (a browser that cannot be asked, a box that
// cannot be shown) ends that handler only: the window, its loop and its
// poll go on, and the backend never sees it.
template <class F>
void guarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

class Panel : public std::enable_shared_from_this<Panel> {
 public:
  Panel(gui::Toolkit& toolkit, SupervisedProcess& proc, long long port, fs::path log_path,
        const PanelServices& services)
      : tk_(toolkit), proc_(proc), port_(port), log_path_(std::move(log_path)), s_(services) {}

  int run(bool reattached) {
    reattached_ = reattached;
    // Taken while the launcher's file is surely there: once it is gone (the
    // case a restart must report), the system can no longer say where the
    // running launcher came from.
    try {
      root_ = s_.install_root();
    } catch (const std::exception&) {
      // Asked again when a handler needs it.
    }
    window_ = tk_.create_status_window(panel_texts::status_window(port_, path_utf8(log_path_), reattached, s_.words),
                                       handlers());
    if (s_.start_hidden) {
      window_->hide();
      hidden_ = true;
    }
    icon_ = tk_.create_notification_icon(icon_options());
    tk_.after(kPollDelayMs, reach(&Panel::poll));
    struct Announced {
      const PanelServices& s;
      ~Announced() {
        if (s.announce) s.announce(nullptr, nullptr);
      }
    } announced{s_};
    if (s_.announce) {
      // Other threads reach the panel only through the toolkit's queue,
      // and only while it lives.
      gui::Toolkit* tk = &tk_;
      auto show = reach(&Panel::show_panel);
      auto stop_now = reach(&Panel::stop_from_outside);
      s_.announce([tk, show] { tk->post(show); }, [tk, stop_now] { tk->post(stop_now); });
    }
    tk_.run(*window_);
    // The icon belongs to this window: it goes with it, before any box the
    // launcher still shows.
    icon_.reset();
    if (interrupted_) {
      // The supervision stops its own child as after Ctrl+C; an organism
      // this launcher did not start is not its to stop.
      if (reattached) return 0;
      throw platform::Interrupted{};
    }
    if (requested_stop_) return 0;
    // The loop ended without a stop asked here: an organism still running
    // is left running, and an ended one gives its own code.
    return proc_.poll().value_or(0);
  }

 private:
  gui::StatusWindowHandlers handlers() {
    gui::StatusWindowHandlers h;
    h.open_ui = handler(&Panel::open_ui);
    h.open_manual = handler(&Panel::open_manual);
    h.restart = handler(&Panel::restart);
    h.stop = handler(&Panel::stop);
    h.on_close = handler(&Panel::on_close);
    return h;
  }

  // The icon's menu runs the panel's own handlers, under the same rule as
  // the buttons, and so do the log and the logon switch, which only the
  // icon has. Showing the panel works at any time: it is how the user
  // finds a box that waits behind other windows.
  gui::NotificationIconOptions icon_options() {
    gui::NotificationIconOptions options;
    options.title = kIconTitle;
    options.tooltip = kTooltipPreparing;
    options.state = gui::IconState::starting;
    options.activate = reach(&Panel::show_panel);
    options.menu_opening = reach(&Panel::refresh_autostart);
    const auto entry = [&](gui::IconItem item, const char* label, std::function<void()> run) {
      gui::IconMenuEntry e;
      e.item = item;
      e.label = label;
      e.handler = std::move(run);
      options.menu.push_back(std::move(e));
      return &options.menu.back();
    };
    entry(gui::IconItem::show_panel, kMenuShowPanel, reach(&Panel::show_panel));
    // Enabled once the page answers, as the button.
    entry(gui::IconItem::open_ui, kOpenReady, handler(&Panel::open_ui))->enabled = false;
    entry(gui::IconItem::view_log, kMenuViewLog, handler(&Panel::view_log));
    entry(gui::IconItem::manual, kManualButton, handler(&Panel::open_manual));
    autostart_checked_ = autostart_now();
    // Three groups: the panel and what it opens, the logon switch, and what
    // ends the organism.
    gui::IconMenuEntry* autostart = entry(gui::IconItem::autostart, kMenuAutostart, handler(&Panel::toggle_autostart));
    autostart->checked = autostart_checked_;
    autostart->separator_before = true;
    entry(gui::IconItem::restart, kRestartButton, handler(&Panel::restart))->separator_before = true;
    entry(gui::IconItem::stop, kStopButton, handler(&Panel::stop));
    return options;
  }

  // A callback that reaches this panel only while it exists: a poll may
  // still be pending when the panel has returned, and a later modal box
  // (the launcher's fatal report) runs the toolkit's loop again.
  std::function<void()> reach(void (Panel::*member)()) {
    std::weak_ptr<Panel> weak = weak_from_this();
    return [weak, member] {
      if (auto self = weak.lock()) ((*self).*member)();
    };
  }

  // A handler runs alone: a click that arrives while another handler waits
  // or shows its box (the loop goes on under both) is dropped, so a stop
  // never starts twice and a restart is never stopped half-way.
  std::function<void()> handler(void (Panel::*member)()) {
    std::weak_ptr<Panel> weak = weak_from_this();
    return [weak, member] {
      auto self = weak.lock();
      if (!self || self->busy_) return;
      Busy busy(*self);
      guarded([&] { ((*self).*member)(); });
    };
  }

  struct Busy {
    explicit Busy(Panel& p) : panel(p) { panel.busy_ = true; }
    ~Busy() { panel.busy_ = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    Panel& panel;
  };

  // The slow part of a handler runs while the window keeps painting.
  void waiting(const std::function<void()>& work) { tk_.wait_painting(work); }

  bool box(gui::BoxKind kind, const std::string& text, gui::Window* owner) {
    return tk_.message_box(kind, kBoxTitle, text, owner);
  }

  fs::path install_root() {
    if (!root_) root_ = s_.install_root();
    return *root_;
  }

  // Nothing answers on the port any more: neither a bare connect nor, when
  // that fails, the readiness probe.
  bool port_silent() {
    if (s_.port_open("127.0.0.1", port_, kSilenceConnectTimeout)) return false;
    return !s_.http_ready(port_, kSilenceProbeTimeout);
  }

  void poll() {
    // Once the window is closed its loop has ended; nothing is left to watch.
    if (window_->closed()) return;
    // While a handler runs, its boxes included, the poll only comes back
    // later: closing the window now would take a box the user has not read
    // with it, and the handler knows best what the end of the process means.
    if (!busy_) {
      if (s_.interrupted && s_.interrupted()) {
        interrupted_ = true;
        guarded([&] { window_->close(); });
        return;
      }
      bool ended = false;
      Busy busy(*this);
      guarded([&] { ended = watch(); });
      if (ended) return;
    }
    // The next poll counts from the end of this one, so a slow probe never
    // piles polls up.
    try {
      tk_.after(kPollDelayMs, reach(&Panel::poll));
    } catch (const std::exception&) {
      // Nothing better can be done from inside a timer; the window stays.
    }
  }

  // One look at the process and the port; true once the process has ended.
  bool watch() {
    if (proc_.poll()) {
      // A stop asked from outside (the launcher is interrupted) may end the
      // process a moment before this launcher hears of it: no warning then,
      // and the next poll takes the interrupt's way out.
      if (s_.interrupted && s_.interrupted()) return false;
      if (!requested_stop_) {
        show_state(gui::IconState::failed, kTooltipFailed);
        organism_gone();
        // A presence nobody has looked at goes as quietly as it came: the
        // organism it keeps within reach was not its own.
        const bool unseen_presence = s_.start_hidden && hidden_;
        // A hidden window still owns the box; only a closed one cannot.
        gui::Window* owner = window_->closed() ? nullptr : window_.get();
        try {
          if (!unseen_presence) box(gui::BoxKind::warning, unexpected_end(path_utf8(log_path_)), owner);
        } catch (const std::exception&) {
          // The window closes below all the same, and the result tells.
        }
      }
      try {
        window_->close();
      } catch (const std::exception&) {
        // Nothing more can be done about a window that will not close.
      }
      return true;
    }
    follow_recorded_port();
    // Once ready the button stays ready: an organism that stops answering
    // for a moment does not take it back.
    if (s_.http_ready(port_, kReadyTimeout)) {
      window_->set_open_button(kOpenReady, true);
      if (!ready_) {
        ready_ = true;
        show_state(gui::IconState::running, running_tooltip(port_));
        if (icon_) icon_->set_item_enabled(gui::IconItem::open_ui, true);
      }
    }
    return false;
  }

  // An engine whose port was taken (another account's organism answers
  // there) serves the next free one of the band and records it. Until the
  // organism first answers, the panel follows that record, as the browser
  // opener does: its address, its readiness, and later its stop.
  void follow_recorded_port() {
    if (ready_ || reattached_ || !s_.recorded_port) return;
    const auto recorded = s_.recorded_port();
    if (!recorded || *recorded == port_) return;
    port_ = *recorded;
    window_->set_address(organism_url(port_));
  }

  void show_state(gui::IconState state, const std::string& tooltip) {
    if (!icon_) return;
    icon_->set_state(state);
    icon_->set_tooltip(tooltip);
  }

  // From the moment a stop or restart is under way there is nothing left
  // to open or stop: only the panel, where its boxes are, can be asked for.
  void organism_gone() {
    if (!icon_) return;
    for (gui::IconItem item : {gui::IconItem::open_ui, gui::IconItem::view_log, gui::IconItem::manual,
                               gui::IconItem::autostart, gui::IconItem::restart, gui::IconItem::stop})
      icon_->set_item_enabled(item, false);
  }

  // Activating the icon, or its first entry: the panel, shown or hidden,
  // comes to the front. Also while a handler's box is open, so that the
  // user finds that box again.
  void show_panel() {
    if (window_->closed()) return;
    window_->present();
    hidden_ = false;
  }

  // A stop asked by another launcher of the profile, heard at once rather
  // than at the next poll. With no handler running the window closes and
  // the supervision stops the process as after Ctrl+C. A handler's box is
  // never closed under the user: the process is stopped under it, and the
  // window closes once the box is answered.
  void stop_from_outside() {
    if (window_->closed() || !(s_.interrupted && s_.interrupted())) return;
    if (!busy_) {
      interrupted_ = true;
      guarded([&] { window_->close(); });
      return;
    }
    if (stopped_from_outside_) return;
    stopped_from_outside_ = true;
    requested_stop_ = true;
    guarded([&] { s_.stop_proc(proc_); });
    if (s_.stopped_from_outside) s_.stopped_from_outside();
  }

  void view_log() { s_.open_document(log_path_); }

  bool autostart_now() { return s_.autostart_enabled && s_.autostart_enabled(); }

  // The task or entry may be made or removed behind the panel's back (the
  // installer, a second launcher): its mark is read afresh before the menu
  // shows.
  void refresh_autostart() {
    const bool enabled = autostart_now();
    if (icon_ && enabled != autostart_checked_) icon_->set_item_checked(gui::IconItem::autostart, enabled);
    autostart_checked_ = enabled;
  }

  void toggle_autostart() {
    const bool enable = !autostart_now();
    const bool done = s_.set_autostart && s_.set_autostart(enable);
    // The mark shows what is there now, whatever the switch did.
    autostart_checked_ = autostart_now();
    if (icon_) icon_->set_item_checked(gui::IconItem::autostart, autostart_checked_);
    if (!done) box(gui::BoxKind::warning, enable ? kAutostartOnFailed : kAutostartOffFailed, nullptr);
  }

  void open_ui() {
    if (s_.http_ready(port_, kReadyTimeout)) s_.open_url(organism_url(port_), /*new_tab=*/false);
  }

  void open_manual() {
    const fs::path manual = install_root() / "docs" / kManualFile;
    std::error_code ec;
    if (fs::is_regular_file(manual, ec) && s_.open_document(manual)) return;
    // The organism serves the same manual itself.
    s_.open_url(organism_url(port_) + "docs/" + kManualFile, /*new_tab=*/false);
  }

  void restart() {
    organism_gone();
    show_state(gui::IconState::stopping, kTooltipRestarting);
    waiting([&] {
      s_.stop_proc(proc_);
      s_.pause(kRestartPause);
      // The new launcher would find the old organism still answering and
      // attach to it; give the port a while to fall silent, but go on anyway.
      // (On the services' clock, which tests move on their own.)
      const auto deadline = s_.now() + kRestartSilenceWait;
      while (s_.now() < deadline && !port_silent()) s_.pause(kRestartSilenceStep);
    });
    show_state(gui::IconState::stopped, kTooltipStopped);

    const fs::path root = install_root();
    const fs::path launcher = root / s_.launcher_file;
    std::error_code ec;
    if (!fs::is_regular_file(launcher, ec)) {
      // The organism is already stopped: the next poll reports its end.
      box(gui::BoxKind::warning, s_.words.launcher_missing, window_.get());
      return;
    }
    // Said before the new launcher starts: its panel comes up at once, and
    // a box of the old one over it would read as being about the new one.
    box(gui::BoxKind::information, kRestartAsked, window_.get());
    // The new launcher shows its own icon: one is enough.
    icon_.reset();
    // Nor must it find this launcher still answering for the profile.
    if (s_.giving_up) s_.giving_up();
    try {
      s_.start_process(launcher, root);
    } catch (const std::system_error& e) {
      // No new panel comes: the icon stays with this one, which goes on
      // watching the stopped organism.
      icon_ = tk_.create_notification_icon(icon_options());
      show_state(gui::IconState::stopped, kTooltipStopped);
      organism_gone();
      box(gui::BoxKind::error, kRestartFailed + e.code().message(), window_.get());
      return;
    }
    requested_stop_ = true;
    window_->close();
  }

  void stop() {
    // A press queued while a stop runs finds it already under way.
    if (requested_stop_) return;
    if (!box(gui::BoxKind::yes_no, stop_question(port_), window_.get())) return;
    // From here on the end of the process is the one asked for.
    requested_stop_ = true;
    organism_gone();
    show_state(gui::IconState::stopping, kTooltipStopping);
    waiting([&] {
      s_.stop_proc(proc_);
      for (int i = 0; i < kStopSilenceTests; ++i) {
        if (port_silent()) break;
        s_.pause(kStopSilenceStep);
      }
    });
    show_state(gui::IconState::stopped, kTooltipStopped);
    box(gui::BoxKind::information, kStopped, window_.get());
    window_->close();
  }

  void on_close() {
    // Only hidden: the organism and this launcher's watch over it go on,
    // and nothing here shows the window again.
    window_->hide();
    hidden_ = true;
    try {
      box(gui::BoxKind::information, hidden(icon_ && icon_->shown(), s_.words), nullptr);
    } catch (const std::exception&) {
      // The window is hidden either way.
    }
  }

  gui::Toolkit& tk_;
  SupervisedProcess& proc_;
  // Where the organism serves: the engine may move while the panel prepares.
  long long port_;
  const fs::path log_path_;
  const PanelServices& s_;
  std::unique_ptr<gui::StatusWindow> window_;
  // Declared after the window, so it goes first.
  std::unique_ptr<gui::NotificationIcon> icon_;
  // Once a stop or restart is asked here, the end of the process is
  // expected; it never goes back.
  std::optional<fs::path> root_;
  bool requested_stop_ = false;
  bool interrupted_ = false;
  bool stopped_from_outside_ = false;
  bool hidden_ = false;
  // The organism has answered once: the icon says so.
  bool ready_ = false;
  // Over an organism found answering, whose port is known for sure.
  bool reattached_ = false;
  // The logon switch's mark as the icon shows it.
  bool autostart_checked_ = false;
  // A handler or the poll is running, a box or a wait of its own included.
  bool busy_ = false;
};

}  // namespace

PanelServices default_panel_services() {
  PanelServices s;
  s.http_ready = [](long long port, milliseconds timeout) { return http_ready(port, timeout); };
  s.port_open = [](const std::string& host, long long port, milliseconds timeout) {
    return port_open(host, port, timeout);
  };
  s.open_url = [](const std::string& url, bool new_tab) { return platform::open_url(url, new_tab); };
  s.open_document = [](const fs::path& document) { return platform::open_document(document); };
  s.start_process = [](const fs::path& program, const fs::path& working_dir) {
    platform::start_detached(program, {}, working_dir);
  };
  s.pause = [](milliseconds how_long) {
    platform::sleep_for(how_long);
  };
  s.now = [] { return std::chrono::steady_clock::now(); };
  s.install_root = [] { return app_root(); };
  s.stop_proc = [](SupervisedProcess& proc) { _stop_proc(proc); };
  s.interrupted = [] { return platform::interrupt_pending(); };
  s.recorded_port = [] { return _read_sticky_port(); };
  s.launcher_file = platform::kLauncherFileName;
  s.words = panel_texts::system_words();
  s.autostart_enabled = [] { return autostart_enabled(); };
  s.set_autostart = [](bool enable) {
    try {
      return configure_autostart(app_root(), enable);
    } catch (const std::exception&) {
      // Without the launcher's own folder there is nothing to start.
      return false;
    }
  };
  return s;
}

int run_status_panel(gui::Toolkit& toolkit, SupervisedProcess& proc, long long port,
                     const fs::path& log_path, bool reattached, const PanelServices& services) {
  auto panel = std::make_shared<Panel>(toolkit, proc, port, log_path, services);
  return panel->run(reattached);
}

int status_window_or_wait(gui::Toolkit* toolkit, SupervisedProcess& proc, long long port,
                          const fs::path& log_path, bool reattached,
                          const std::function<void(PanelServices&)>& adjust) {
  if (toolkit) {
    PanelServices services = default_panel_services();
    if (adjust) adjust(services);
    return run_status_panel(*toolkit, proc, port, log_path, reattached, services);
  }
  // No window can be shown. The launcher's own child is waited for until it
  // ends. A found organism is left alone and the launcher succeeds at once:
  // waiting on the adapter would stop that organism after a few seconds,
  // which a second start never means.
  if (reattached) return 0;
  return proc.wait().value_or(0);
}

int _status_window_until_exit(SupervisedProcess& proc, long long port, const fs::path& log_path,
                              bool reattached, const std::function<void(PanelServices&)>& adjust) {
  return status_window_or_wait(gui::toolkit(), proc, port, log_path, reattached, adjust);
}

}  // namespace zorel

// Shows one of the launcher's windows or boxes with real-looking texts, to
// look at them by hand:
//
//   gui_preview WHAT [--screenshot FILE --after MS]
//
// WHAT: status, status-reattached, wizard, info, warning, error, yes-no,
// hidden-owner, status-warning (a box over the status window). With
// --screenshot, the whole screen is saved to FILE (ImageMagick's import)
// MS milliseconds after the window or box shows, and the program ends.
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "gui/toolkit.h"
#include "panel/status_window_texts.h"
#include "support/sample_windows.h"

namespace {

using namespace zorel::gui;
using namespace zorel::test_support;

constexpr const char* kLogPath = "/home/usuario/.config/zorel/.zorel/zorel.log";

constexpr std::string_view kUsage =
    "gui_preview status|status-reattached|wizard|info|warning|error|yes-no|hidden-owner|status-warning"
    " [--screenshot FILE --after MS]\n";

}  // namespace

int main(int argc, char** argv) {
  std::string what, screenshot;
  int after_ms = 800;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option counts only when a value follows it. Given last, as in "info --after", it falls
    // through to the usage text and exit code 2, and so does a second bare word once WHAT is set.
    if (arg == "--screenshot" && i + 1 < argc) {
      screenshot = argv[++i];
    } else if (arg == "--after" && i + 1 < argc) {
      after_ms = std::atoi(argv[++i]);
    } else if (what.empty() && !arg.starts_with("-")) {
      what = arg;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (what.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  Toolkit* tk = toolkit();
  if (!tk) {
    std::cerr << "No window toolkit: no display, or zorel-gtk.so missing beside this program.\n";
    return 1;
  }
  // Saves the screen and ends, from inside whatever loop runs then: the
  // window's own or a modal box's.
  const auto arm_screenshot = [&] {
    if (screenshot.empty()) return;
    tk->after(after_ms, [screenshot] {
      const std::string command = "import -window root '" + screenshot + "'";
      const int rc = std::system(command.c_str());
      // Ends the process from within the callback, so main never resumes. The exit code is 0 only
      // if the import command reported success.
      std::exit(rc == 0 ? 0 : 1);
    });
  };

  const std::string long_text = std::string(kSampleUnexpectedEnd) + kLogPath;
  StatusWindowHandlers status_handlers;
  status_handlers.on_close = [&] { std::cout << "on_close\n"; };
  status_handlers.open_ui = [] { std::cout << "open_ui\n"; };
  status_handlers.open_manual = [] { std::cout << "open_manual\n"; };
  status_handlers.restart = [] { std::cout << "restart\n"; };
  // Declared ahead of the stop handler, which captures it by reference: it is still null at that
  // point and is filled in before the loop can deliver a click.
  std::unique_ptr<StatusWindow> status;
  status_handlers.stop = [&] {
    if (tk->message_box(BoxKind::yes_no, zorel::panel_texts::kBoxTitle, kSampleStopQuestion, status.get())) status->close();
  };

  if (what == "status" || what == "status-reattached" || what == "status-warning") {
    const bool reattached = what == "status-reattached";
    status = tk->create_status_window(sample_status_texts(reattached, std::string("Log: ") + kLogPath),
                                      status_handlers);
    // Imitates an organism that becomes ready while the window is open. The default shot at 800 ms
    // comes before this change; pass --after 2000 to catch the enabled button.
    tk->after(1500, [&] { status->set_open_button(zorel::panel_texts::kOpenReady, true); });
    if (what == "status-warning") {
      // Opened from a timer so that the status window's loop is already running beneath the box.
      // The shot is armed here, not at the start, so its delay counts from the box: by default 300
      // + 800 = 1100 ms, still ahead of the button's change at 1500.
      tk->after(300, [&] {
        arm_screenshot();
        tk->message_box(BoxKind::warning, zorel::panel_texts::kBoxTitle, long_text, status.get());
      });
    } else {
      arm_screenshot();
    }
    tk->run(*status);
  } else if (what == "wizard") {
    std::unique_ptr<WizardWindow> wizard;
    // Both handlers reach the wizard through the reference, so they can be handed over before the
    // window they close exists.
    WizardWindowHandlers h;
    h.on_ok = [&] {
      std::cout << wizard->name_text() << " / " << wizard->gender_value() << " / " << wizard->tone_value() << "\n";
      wizard->close();
    };
    h.on_close = [&] { wizard->close(); };
    wizard = tk->create_wizard_window(sample_wizard_texts(), h);
    arm_screenshot();
    tk->run(*wizard);
  } else if (what == "hidden-owner") {
    arm_screenshot();
    tk->error_box_with_hidden_owner(zorel::panel_texts::kBoxTitle, "No se pudo arrancar el organismo:\nPermission denied");
  } else {
    // An unknown WHAT is noticed only here, as the value -1, after the toolkit has loaded: without
    // a display it ends with 1, not with the usage text and 2.
    const BoxKind kind = what == "info"      ? BoxKind::information
                         : what == "warning" ? BoxKind::warning
                         : what == "error"   ? BoxKind::error
                         : what == "yes-no"  ? BoxKind::yes_no
                                             : static_cast<BoxKind>(-1);
    if (kind == static_cast<BoxKind>(-1)) {
      std::cerr << kUsage;
      return 2;
    }
    const std::string text =
        kind == BoxKind::yes_no ? kSampleStopQuestion
        : kind == BoxKind::information
            ? zorel::panel_texts::hidden(/*icon_shown=*/true)
            : long_text;
    // Armed first because the next line waits for the box's answer before it prints.
    arm_screenshot();
    std::cout << (tk->message_box(kind, zorel::panel_texts::kBoxTitle, text, nullptr) ? "true" : "false") << "\n";
  }
  return 0;
}

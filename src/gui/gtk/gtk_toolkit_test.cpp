// The GTK backend against a real display (run under a virtual one).
#include "gui/gtk/gtk_toolkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "support/eventually.h"
#include "support/panel_scenario.h"
#include "support/sample_windows.h"

namespace zorel::gui::gtk {
namespace {

using namespace std::chrono_literals;
using test_support::sample_wizard_texts;

// Runs GTK's events until `condition` holds or `limit` has passed: one event
// between two looks, and a millisecond's rest when none is waiting.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  return test_support::eventually(
      [&] {
        if (condition()) return true;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
        return false;
      },
      limit, 0ms);
}

// Lets everything queued (map, size, draw) happen.
void settle() {
  int quiet = 0;
  pump_until([&] { return gtk_events_pending() ? (quiet = 0, false) : ++quiet > 20; }, 2s);
}

// Runs GTK's events until the window is on the screen.
bool mapped(Window& window) {
  return pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(native_window(window))); });
}

void collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  out.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c; c = c->next) collect(GTK_WIDGET(c->data), out);
  g_list_free(children);
}

std::vector<GtkWidget*> descendants(GtkWidget* root, GType type) {
  std::vector<GtkWidget*> all, typed;
  collect(root, all);
  for (GtkWidget* w : all)
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) typed.push_back(w);
  return typed;
}

// The label (not a button's) showing exactly `text`; null when none does.
GtkWidget* label_with_text(GtkWidget* root, const std::string& text) {
  for (GtkWidget* w : descendants(root, GTK_TYPE_LABEL))
    if (!GTK_IS_BUTTON(gtk_widget_get_parent(w)) && text == gtk_label_get_text(GTK_LABEL(w))) return w;
  return nullptr;
}

// What a button shows: its label without the marks of its keyboard shortcut.
std::string shown_label(GtkWidget* button) {
  const char* label = gtk_button_get_label(GTK_BUTTON(button));
  if (!label) return {};
  const std::string text = label;
  if (!gtk_button_get_use_underline(GTK_BUTTON(button))) return text;
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

GtkWidget* button_with_label(GtkWidget* root, const std::string& text) {
  for (GtkWidget* w : descendants(root, GTK_TYPE_BUTTON)) {
    if (gtk_button_get_label(GTK_BUTTON(w)) && text == shown_label(w)) return w;
  }
  return nullptr;
}

GtkAllocation allocation(GtkWidget* w) {
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  return a;
}
int bottom(GtkWidget* w) { return allocation(w).y + allocation(w).height; }
int right(GtkWidget* w) { return allocation(w).x + allocation(w).width; }

// The size of the window on the display, not just what GTK gave it.
std::pair<int, int> shown_size(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return {gdk_window_get_width(gdk), gdk_window_get_height(gdk)};
}

// A path longer than the wrap width with no space to break at.
constexpr const char* kLongLog =
    "Log: /home/usuarioconunnombremuchomaslargoquelalineaentera/.config/zorel/.zorel/zorel.log";

StatusWindowTexts status_texts(bool reattached) {
  return test_support::sample_status_texts(reattached, kLongLog);
}

class GtkToolkitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (gtk_init_check(nullptr, nullptr)) toolkit_ = make_toolkit().release();
  }
  void SetUp() override {
    if (!toolkit_) GTEST_SKIP() << "no display to test the GTK windows on";
  }
  void TearDown() override { settle(); }

  Toolkit& tk() { return *toolkit_; }

  // A status window whose handlers note their name in `calls`.
  std::unique_ptr<StatusWindow> status_window(bool reattached = false) {
    StatusWindowHandlers h;
    h.open_ui = [this] { calls.push_back("open_ui"); };
    h.open_manual = [this] { calls.push_back("open_manual"); };
    h.restart = [this] { calls.push_back("restart"); };
    h.stop = [this] { calls.push_back("stop"); };
    h.on_close = [this] { calls.push_back("on_close"); };
    return shown(tk().create_status_window(status_texts(reattached), h));
  }
  std::unique_ptr<WizardWindow> wizard_window() {
    WizardWindowHandlers h;
    h.on_ok = [this] { calls.push_back("on_ok"); };
    h.on_close = [this] { calls.push_back("on_close"); };
    return shown(tk().create_wizard_window(sample_wizard_texts(), h));
  }
  // The window once it is on the screen and everything queued has happened.
  template <class W>
  static std::unique_ptr<W> shown(std::unique_ptr<W> window) {
    EXPECT_TRUE(mapped(*window));
    settle();
    return window;
  }

  std::vector<std::string> calls;

 private:
  static inline Toolkit* toolkit_ = nullptr;
};

TEST_F(GtkToolkitTest, StatusWindowLayout) {
  for (const bool reattached : {false, true}) {
    SCOPED_TRACE(reattached ? "reattached" : "plain");
    const StatusWindowTexts texts = status_texts(reattached);
    auto window = status_window(reattached);
    GtkWindow* native = native_window(*window);
    GtkWidget* root = GTK_WIDGET(native);

    EXPECT_STREQ(gtk_window_get_title(native), "ZOREL Desktop");
    EXPECT_FALSE(gtk_window_get_resizable(native));
    // 400 x 210 unless the content needs more (a wide default font, the
    // recovered panel's extra label); then just as much more as it needs,
    // checked with the button row below.
    const auto [width, height] = shown_size(native);
    EXPECT_GE(width, 400);
    EXPECT_GE(height, 210);

    std::vector<GtkWidget*> column;
    for (const std::string* text : {&texts.title, &texts.address, &texts.hint}) column.push_back(label_with_text(root, *text));
    if (reattached) column.push_back(label_with_text(root, *texts.reattach_note));
    column.push_back(label_with_text(root, texts.log));
    for (GtkWidget* label : column) ASSERT_NE(label, nullptr);
    EXPECT_EQ(descendants(root, GTK_TYPE_LABEL).size(), column.size() + 4) << "labels beside the column and the buttons";

    GtkWidget* open = button_with_label(root, texts.open_button);
    GtkWidget* manual = button_with_label(root, texts.manual_button);
    GtkWidget* restart = button_with_label(root, texts.restart_button);
    GtkWidget* stop = button_with_label(root, texts.stop_button);
    for (GtkWidget* b : {open, manual, restart, stop}) ASSERT_NE(b, nullptr);

    // Top to bottom at the left edge of the 16 px content area, with the
    // spaces of neighbours added up; the button row at the foot, 16 px
    // above the bottom edge as the content is from every other edge, with
    // what the labels leave over above it.
    EXPECT_EQ(allocation(column.front()).y, 16);
    std::vector<int> gaps{6, 4, 4};
    if (reattached) gaps.push_back(4);
    for (std::size_t i = 0; i + 1 < column.size(); ++i) {
      SCOPED_TRACE("gap below element " + std::to_string(i));
      EXPECT_EQ(allocation(column[i + 1]).y - bottom(column[i]), gaps[i]);
    }
    EXPECT_GE(allocation(open).y - bottom(column.back()), 10);
    for (GtkWidget* label : column) EXPECT_EQ(allocation(label).x, 16);
    EXPECT_EQ(bottom(open), height - 16);

    // The long labels break at the content's width (360 px in a window of
    // 400, more where the buttons widened it), the path included, and show
    // every line they break into.
    for (std::size_t i = 2; i < column.size(); ++i) {
      SCOPED_TRACE(gtk_label_get_text(GTK_LABEL(column[i])));
      PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(column[i]));
      int text_width, text_height;
      pango_layout_get_pixel_size(layout, &text_width, &text_height);
      EXPECT_EQ(allocation(column[i]).width, width - 32);
      EXPECT_LE(text_width, width - 32);
      EXPECT_GE(allocation(column[i]).height, text_height);
    }
    EXPECT_GE(pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(column.back()))), 2)
        << "the long path is not broken";
    // The address and the log's path can be selected and copied; the
    // others are read only.
    for (std::size_t i = 0; i < column.size(); ++i) {
      SCOPED_TRACE(gtk_label_get_text(GTK_LABEL(column[i])));
      EXPECT_EQ(gtk_label_get_selectable(GTK_LABEL(column[i])) != FALSE, i == 1 || i + 1 == column.size());
    }

    // The title: 12 points (not pixels), bold, and whole.
    PangoAttrIterator* it = pango_attr_list_get_iterator(gtk_label_get_attributes(GTK_LABEL(column[0])));
    auto* weight = reinterpret_cast<PangoAttrInt*>(pango_attr_iterator_get(it, PANGO_ATTR_WEIGHT));
    auto* size = reinterpret_cast<PangoAttrSize*>(pango_attr_iterator_get(it, PANGO_ATTR_SIZE));
    ASSERT_NE(weight, nullptr);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(weight->value, PANGO_WEIGHT_BOLD);
    EXPECT_EQ(size->size, 12 * PANGO_SCALE);
    EXPECT_FALSE(size->absolute);
    pango_attr_iterator_destroy(it);
    for (GtkWidget* label : {column[0], column[1]}) {
      int text_width, text_height;
      pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(label)), &text_width, &text_height);
      EXPECT_GE(allocation(label).width, text_width);
      EXPECT_LE(right(label), width - 16);
    }

    // The button row spans the content area: three from the left 8 px
    // apart, the stop button at the right edge, none cut.
    EXPECT_EQ(allocation(open).x, 16);
    EXPECT_EQ(allocation(manual).x - right(open), 8);
    EXPECT_EQ(allocation(restart).x - right(manual), 8);
    EXPECT_EQ(right(stop), width - 16);
    if (width > 400) {
      EXPECT_EQ(allocation(stop).x - right(restart), 8);
    } else {
      EXPECT_GE(allocation(stop).x - right(restart), 8);
    }
    for (GtkWidget* b : {open, manual, restart, stop}) {
      SCOPED_TRACE(shown_label(b));
      int minimum, natural;
      gtk_widget_get_preferred_width(b, &minimum, &natural);
      EXPECT_GE(allocation(b).width, natural - gtk_widget_get_margin_start(b) - gtk_widget_get_margin_end(b));
      EXPECT_EQ(allocation(b).y, allocation(open).y);
    }

    // The user cannot make it bigger.
    gtk_window_resize(native, 700, 500);
    settle();
    EXPECT_EQ(shown_size(native), std::make_pair(width, height));
  }
}

// Alt and the first letter press a button, without changing what it shows.
TEST_F(GtkToolkitTest, StatusButtonsHaveTheirFirstLetterAsShortcut) {
  auto window = status_window();
  GtkWidget* root = GTK_WIDGET(native_window(*window));
  window->set_open_button("Abrir en navegador", true);
  const std::pair<const char*, guint> buttons[] = {
      {"Abrir en navegador", GDK_KEY_a}, {"Manual", GDK_KEY_m}, {"Reiniciar", GDK_KEY_r}, {"Detener ZOREL", GDK_KEY_d}};
  for (const auto& [text, key] : buttons) {
    SCOPED_TRACE(text);
    GtkWidget* button = button_with_label(root, text);
    ASSERT_NE(button, nullptr);
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(button));
    ASSERT_TRUE(GTK_IS_LABEL(label));
    EXPECT_EQ(gtk_label_get_mnemonic_keyval(GTK_LABEL(label)), key);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), text);
  }
  window->close();
}

TEST_F(GtkToolkitTest, OpenButtonStartsDisabledAndFollowsSetOpenButton) {
  auto window = status_window();
  GtkWidget* root = GTK_WIDGET(native_window(*window));
  GtkWidget* open = button_with_label(root, "Preparando navegador…");
  ASSERT_NE(open, nullptr);
  EXPECT_FALSE(gtk_widget_get_sensitive(open));

  // A button that already shows a label is left alone when asked for it
  // again: a change of its state alone must still reach it.
  struct Step {
    const char* label;
    bool enabled;
  };
  const Step steps[] = {{"Abrir en navegador", true},     {"Abrir en navegador", true},
                        {"Abrir en navegador", false},    {"Abrir en navegador", true},
                        {"Preparando navegador…", false}, {"Preparando navegador…", true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.label) + (step.enabled ? ", enabled" : ", disabled"));
    window->set_open_button(step.label, step.enabled);
    EXPECT_EQ(shown_label(open), step.label);
    EXPECT_EQ(gtk_widget_get_sensitive(open) != FALSE, step.enabled);
  }

  window->close();
  window->set_open_button("Abrir en navegador", true);  // no window left to change
}

// A key pressed and let go in `window`, delivered as the display would,
// whether or not a window manager has given it the keyboard.
void press_key(GtkWindow* window, guint keyval) {
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n);
  const guint16 code = n > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
  g_free(keys);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.hardware_keycode = code;
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

// While the open button prepares no button has the focus, so Enter and Space
// do nothing; once ready it has the focus and is the default: Enter opens.
TEST_F(GtkToolkitTest, FocusIsOnNoButtonWhilePreparingAndOnTheOpenButtonOnceReady) {
  auto window = status_window();
  GtkWindow* native = native_window(*window);
  ASSERT_TRUE(mapped(*window));
  settle();
  GtkWidget* open = button_with_label(GTK_WIDGET(native), "Preparando navegador…");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(gtk_window_get_focus(native), nullptr);
  for (guint key : {GDK_KEY_Return, GDK_KEY_space}) press_key(native, key);
  settle();
  EXPECT_EQ(calls, std::vector<std::string>{}) << "a key pressed a button while the window prepares";

  window->set_open_button("Abrir en navegador", true);
  EXPECT_EQ(gtk_window_get_focus(native), open);
  EXPECT_TRUE(gtk_widget_has_default(open));
  press_key(native, GDK_KEY_Return);
  settle();
  EXPECT_EQ(calls, std::vector<std::string>{"open_ui"});

  // Put elsewhere by the user, the focus stays there when the button gets
  // ready again.
  window->set_open_button("Abrir en navegador", false);
  GtkWidget* manual = button_with_label(GTK_WIDGET(native), "Manual");
  gtk_widget_grab_focus(manual);
  window->set_open_button("Abrir en navegador", true);
  EXPECT_EQ(gtk_window_get_focus(native), manual);
}

// The size is decided before the window shows, for both labels of the open
// button: nothing on the screen moves when the organism starts answering.
TEST_F(GtkToolkitTest, StatusWindowKeepsItsSizeAndRowWhenTheOpenButtonGetsReady) {
  for (const bool reattached : {false, true}) {
    SCOPED_TRACE(reattached ? "reattached" : "plain");
    const StatusWindowTexts texts = status_texts(reattached);
    auto window = status_window(reattached);
    GtkWindow* native = native_window(*window);
    GtkWidget* root = GTK_WIDGET(native);
    const auto preparing = shown_size(native);
    std::vector<GtkAllocation> row;
    for (const std::string* label : {&texts.open_button, &texts.manual_button, &texts.restart_button, &texts.stop_button})
      row.push_back(allocation(button_with_label(root, *label)));

    window->set_open_button(texts.open_button_ready, true);
    settle();
    EXPECT_EQ(shown_size(native), preparing);
    const std::string* after[] = {&texts.open_button_ready, &texts.manual_button, &texts.restart_button,
                                  &texts.stop_button};
    for (std::size_t i = 0; i < row.size(); ++i) {
      SCOPED_TRACE(*after[i]);
      GtkWidget* b = button_with_label(root, *after[i]);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(allocation(b).x, row[i].x);
      EXPECT_EQ(allocation(b).width, row[i].width);
      int minimum, natural;
      gtk_widget_get_preferred_width(b, &minimum, &natural);
      EXPECT_GE(allocation(b).width, natural - gtk_widget_get_margin_start(b)) << "label cut";
    }
    // 400 px whenever the row fits in it: then only the wrap width and the
    // labels decide, and none of them is wider.
    if (preparing.first > 400) {
      EXPECT_EQ(right(button_with_label(root, texts.stop_button)) + 16, preparing.first);
    }
    window->close();
  }
}

// The whole panel, over an organism that takes a while to stop: every box
// it shows stays until answered, even 2 s later, and nothing closes the
// window under it; the window keeps taking events while the panel waits.
TEST_F(GtkToolkitTest, PanelBoxesStayUntilAnsweredAndTheWindowLivesThroughWaits) {
  const auto status_toplevel = []() -> GtkWidget* {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next) {
      if (!GTK_IS_DIALOG(w->data) && g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), "ZOREL Desktop") == 0)
        found = GTK_WIDGET(w->data);
    }
    g_list_free(all);
    return found;
  };
  test_support::PanelDriver driver;
  driver.boxes = [] {
    std::vector<test_support::PanelDriver::Box> boxes;
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next) {
      GtkWidget* box = GTK_WIDGET(w->data);
      if (!GTK_IS_DIALOG(box) || !gtk_widget_get_visible(box)) continue;
      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(box)), "ZOREL") != 0) continue;
      std::string text;
      for (GtkWidget* label : descendants(box, GTK_TYPE_LABEL))
        if (!GTK_IS_BUTTON(gtk_widget_get_parent(label)) && text.empty()) text = gtk_label_get_text(GTK_LABEL(label));
      boxes.push_back({box, text});
    }
    g_list_free(all);
    return boxes;
  };
  driver.answer = [](const test_support::PanelDriver::Box& box, bool yes) {
    gtk_dialog_response(GTK_DIALOG(const_cast<void*>(box.id)), yes ? GTK_RESPONSE_YES : GTK_RESPONSE_NO);
  };
  driver.press = [&](const std::string& label) {
    if (GtkWidget* window = status_toplevel()) {
      if (GtkWidget* button = button_with_label(window, label)) gtk_button_clicked(GTK_BUTTON(button));
    }
  };
  driver.window_exists = [&] { return status_toplevel() != nullptr; };
  driver.close_window = [&] {
    if (GtkWidget* window = status_toplevel()) gtk_widget_destroy(window);
  };
  for (const test_support::PanelCase& c : test_support::panel_cases()) {
    SCOPED_TRACE(c.name);
    const test_support::PanelOutcome out = test_support::play_panel_scenario(tk(), driver, c.scenario);
    EXPECT_EQ(out.faults, std::vector<std::string>{});
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.stops, 1);
    EXPECT_LT(out.longest_stall, c.scenario.stop_seconds - 1.0)
        << "the window took no events for that long";
    settle();
  }
}

TEST_F(GtkToolkitTest, EachButtonRunsItsOwnHandler) {
  const struct {
    const char* button;
    const char* handler;
  } cases[] = {
      {"Preparando navegador…", "open_ui"},
      {"Manual", "open_manual"},
      {"Reiniciar", "restart"},
      {"Detener ZOREL", "stop"},
  };
  auto window = status_window();
  GtkWidget* root = GTK_WIDGET(native_window(*window));
  window->set_open_button("Preparando navegador…", true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    calls.clear();
    GtkWidget* button = button_with_label(root, c.button);
    ASSERT_NE(button, nullptr);
    gtk_button_clicked(GTK_BUTTON(button));
    EXPECT_EQ(calls, std::vector<std::string>{c.handler});
  }
}

TEST_F(GtkToolkitTest, CloseBoxRunsOnCloseAndTheWindowStays) {
  for (const bool throwing : {false, true}) {
    SCOPED_TRACE(throwing ? "handler throws" : "handler returns");
    int closes = 0;
    StatusWindowHandlers h;
    h.on_close = [&] {
      ++closes;
      if (throwing) throw std::runtime_error("fallo del manejador");
    };
    auto status = tk().create_status_window(status_texts(false), h);
    auto wizard = tk().create_wizard_window(sample_wizard_texts(), {.on_ok = {}, .on_close = [&] { ++closes; }});
    for (Window* window : {static_cast<Window*>(status.get()), static_cast<Window*>(wizard.get())}) {
      GtkWindow* native = native_window(*window);
      ASSERT_TRUE(mapped(*window));
      const int before = closes;
      gtk_window_close(native);  // what the window manager's close box does
      EXPECT_TRUE(pump_until([&] { return closes == before + 1; }));
      settle();
      EXPECT_EQ(closes, before + 1);
      EXPECT_FALSE(window->closed());
      EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(native)));
    }
  }
}

TEST_F(GtkToolkitTest, CloseEndsRunAndHideDoesNot) {
  auto window = status_window();
  GtkWidget* native = GTK_WIDGET(native_window(*window));
  bool hidden_and_open = false;
  tk().after(20, [&] {
    window->hide();
    hidden_and_open = !gtk_widget_get_visible(native) && !window->closed();
  });
  tk().after(120, [&] {
    window->close();
    window->close();  // no effect the second time
  });
  tk().run(*window);
  EXPECT_TRUE(hidden_and_open);
  EXPECT_TRUE(window->closed());
  EXPECT_EQ(native_window(*window), nullptr);
  window->close();
  window->hide();
  tk().run(*window);  // returns at once for a closed window
}

// Present brings a hidden panel back on the screen; the windows carry the
// product's picture in the sizes a window manager picks from, none of them
// larger than it needs.
TEST_F(GtkToolkitTest, PresentShowsTheHiddenPanelWithTheProductsPicture) {
  auto window = status_window();
  GtkWidget* native = GTK_WIDGET(native_window(*window));
  window->hide();
  settle();
  ASSERT_FALSE(gtk_widget_get_visible(native));
  window->present();
  EXPECT_TRUE(mapped(*window));
  EXPECT_TRUE(gtk_widget_get_visible(native));
  GList* icons = gtk_window_get_default_icon_list();
  ASSERT_NE(icons, nullptr) << "no picture for the windows";
  std::vector<int> sizes;
  for (GList* i = icons; i; i = i->next) {
    GdkPixbuf* icon = GDK_PIXBUF(i->data);
    EXPECT_EQ(gdk_pixbuf_get_height(icon), gdk_pixbuf_get_width(icon));
    sizes.push_back(gdk_pixbuf_get_width(icon));
  }
  g_list_free(icons);
  EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64}));
  window->close();
  window->present();  // no effect once closed
}

TEST_F(GtkToolkitTest, WindowDestroyedOtherwiseCountsAsClosed) {
  auto window = status_window();
  tk().after(20, [&] { gtk_widget_destroy(GTK_WIDGET(native_window(*window))); });
  tk().run(*window);
  EXPECT_TRUE(window->closed());
}

TEST_F(GtkToolkitTest, DroppingAnOpenWindowDestroysItWithoutHandlers) {
  auto status = status_window();
  auto wizard = wizard_window();
  gpointer status_native = native_window(*status);
  gpointer wizard_native = native_window(*wizard);
  g_object_add_weak_pointer(G_OBJECT(status_native), &status_native);
  g_object_add_weak_pointer(G_OBJECT(wizard_native), &wizard_native);
  status.reset();
  wizard.reset();
  settle();
  EXPECT_EQ(status_native, nullptr);
  EXPECT_EQ(wizard_native, nullptr);
  EXPECT_TRUE(calls.empty());
}

TEST_F(GtkToolkitTest, AfterRunsEachCallbackOnceInTimeOrder) {
  std::vector<std::string> order;
  bool done = false;
  tk().after(40, [&] { order.push_back("40 ms"); });
  tk().after(0, [&] { order.push_back("at once"); });
  tk().after(10, [&] {
    order.push_back("throws");
    throw std::runtime_error("fallo del temporizador");
  });
  tk().after(200, [&] { done = true; });
  ASSERT_TRUE(pump_until([&] { return done; }));
  EXPECT_EQ(order, (std::vector<std::string>{"at once", "throws", "40 ms"}));
}

// Answers the first box that shows: presses the button with `press` as its
// label, or its close box when `press` is empty, and notes what it saw.
struct BoxSeen {
  bool found = false;
  std::string title, icon;
  std::vector<std::string> buttons;
  bool modal = false;
  GtkWindow* parent = nullptr;
  bool parent_visible = false;
  // The least room between a button and the box's right and bottom edges,
  // and between the leftmost button and the left edge.
  int button_room = -1;
};

void answer_box(Toolkit& tk, const std::string& press, BoxSeen& seen, int tries = 250) {
  tk.after(20, [&tk, press, &seen, tries] {
    GtkWidget* box = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next)
      if (GTK_IS_DIALOG(t->data) && gtk_widget_get_mapped(GTK_WIDGET(t->data))) box = GTK_WIDGET(t->data);
    g_list_free(toplevels);
    if (!box) {
      if (tries > 0) answer_box(tk, press, seen, tries - 1);
      return;
    }
    seen.found = true;
    seen.title = gtk_window_get_title(GTK_WINDOW(box));
    seen.modal = gtk_window_get_modal(GTK_WINDOW(box));
    seen.parent = gtk_window_get_transient_for(GTK_WINDOW(box));
    seen.parent_visible = seen.parent && gtk_widget_get_visible(GTK_WIDGET(seen.parent));
    for (GtkWidget* image : descendants(box, GTK_TYPE_IMAGE)) {
      const gchar* name = nullptr;
      if (gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_ICON_NAME)
        gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
      if (name) seen.icon = name;
    }
    GtkWidget* target = nullptr;
    const GtkAllocation whole = allocation(box);
    for (GtkWidget* b : descendants(box, GTK_TYPE_BUTTON)) {
      if (!gtk_button_get_label(GTK_BUTTON(b)) || !gtk_widget_get_visible(b)) continue;
      const std::string label = shown_label(b);
      seen.buttons.push_back(label);
      int x = 0, y = 0;
      gtk_widget_translate_coordinates(b, box, 0, 0, &x, &y);
      const GtkAllocation a = allocation(b);
      const int room = std::min({whole.width - (x + a.width), whole.height - (y + a.height), x});
      seen.button_room = seen.button_room < 0 ? room : std::min(seen.button_room, room);
      if (press == label) target = b;
    }
    if (press.empty())
      gtk_window_close(GTK_WINDOW(box));
    else if (target)
      gtk_button_clicked(GTK_BUTTON(target));
    else
      gtk_widget_destroy(box);  // a box without the expected button must not hang the test
  });
}

TEST_F(GtkToolkitTest, MessageBoxesAnswerWithSpanishButtons) {
  enum class Owner { none, shown, hidden, closed };
  const struct {
    const char* name;
    BoxKind kind;
    Owner owner;
    const char* press;  // "" = the close box
    bool answer;
    std::vector<std::string> buttons;
    const char* icon;
  } cases[] = {
      {"information, no owner", BoxKind::information, Owner::none, "Aceptar", true, {"Aceptar"}, "dialog-information"},
      {"warning over a hidden window", BoxKind::warning, Owner::hidden, "Aceptar", true, {"Aceptar"}, "dialog-warning"},
      {"error closed by its close box", BoxKind::error, Owner::shown, "", true, {"Aceptar"}, "dialog-error"},
      {"yes", BoxKind::yes_no, Owner::shown, "Sí", true, {"Sí", "No"}, "dialog-question"},
      {"no", BoxKind::yes_no, Owner::shown, "No", false, {"Sí", "No"}, "dialog-question"},
      {"yes/no closed is no", BoxKind::yes_no, Owner::closed, "", false, {"Sí", "No"}, "dialog-question"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<StatusWindow> owner;
    GtkWindow* expected_parent = nullptr;
    if (c.owner != Owner::none) {
      owner = status_window();
      expected_parent = native_window(*owner);
      if (c.owner == Owner::hidden) owner->hide();
      if (c.owner == Owner::closed) {
        owner->close();
        expected_parent = nullptr;
      }
    }
    BoxSeen seen;
    answer_box(tk(), c.press, seen);
    EXPECT_EQ(tk().message_box(c.kind, "ZOREL", "Un texto.\nDe dos líneas.", owner.get()), c.answer);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, "ZOREL");
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.buttons, c.buttons);
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.parent, expected_parent);
    // The buttons as far from the edges as the text is: 12 px.
    EXPECT_GE(seen.button_room, 12);
    settle();
  }
}

TEST_F(GtkToolkitTest, ErrorBoxOwnedByAnInvisibleWindowThatGoesAfterwards) {
  BoxSeen seen;
  gpointer owner = nullptr;
  answer_box(tk(), "Aceptar", seen);
  // Looks at the owner while the box is still up, after answer_box has
  // seen it: same delay, scheduled later.
  tk().after(20, [&] {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* t = toplevels; t; t = t->next)
      if (GTK_IS_DIALOG(t->data) && (owner = gtk_window_get_transient_for(GTK_WINDOW(t->data))))
        g_object_add_weak_pointer(G_OBJECT(owner), &owner);
    g_list_free(toplevels);
  });
  tk().error_box_with_hidden_owner("ZOREL", "No se pudo arrancar el organismo:\nPermission denied");
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.title, "ZOREL");
  EXPECT_EQ(seen.icon, "dialog-error");
  EXPECT_EQ(seen.buttons, std::vector<std::string>{"Aceptar"});
  EXPECT_NE(seen.parent, nullptr);
  EXPECT_FALSE(seen.parent_visible);
  settle();
  EXPECT_EQ(owner, nullptr) << "the invisible owner is destroyed with the box";
}

TEST_F(GtkToolkitTest, WizardLayoutAndAnswers) {
  auto window = wizard_window();
  GtkWindow* native = native_window(*window);
  GtkWidget* root = GTK_WIDGET(native);
  const WizardWindowTexts texts = sample_wizard_texts();

  EXPECT_STREQ(gtk_window_get_title(native), "ZOREL — Primer arranque");
  EXPECT_FALSE(gtk_window_get_resizable(native));
  EXPECT_EQ(shown_size(native), std::make_pair(420, 280));

  const auto entries = descendants(root, GTK_TYPE_ENTRY);
  auto lists = descendants(root, GTK_TYPE_COMBO_BOX);
  std::sort(lists.begin(), lists.end(), [](GtkWidget* a, GtkWidget* b) { return allocation(a).y < allocation(b).y; });
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(lists.size(), 2u);
  GtkWidget* entry = entries[0];
  GtkWidget* genders = lists[0];
  GtkWidget* tones = lists[1];
  GtkWidget* button = button_with_label(root, texts.button);
  ASSERT_NE(button, nullptr);
  std::vector<GtkWidget*> rows{label_with_text(root, texts.name_label), entry,
                               label_with_text(root, texts.gender_label), genders,
                               label_with_text(root, texts.tone_label), tones, button};
  for (GtkWidget* w : rows) ASSERT_NE(w, nullptr);

  // One column at the top left, the fields as wide as the column, with
  // their spaces below.
  EXPECT_EQ(allocation(rows[0]).y, 16);
  const int gaps[] = {0, 10, 0, 10, 0, 16};
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(allocation(rows[i + 1]).y - bottom(rows[i]), gaps[i]);
    EXPECT_EQ(allocation(rows[i]).x, 16);
  }
  for (GtkWidget* field : {genders, tones, button}) EXPECT_EQ(allocation(field).width, allocation(entry).width);
  for (GtkWidget* w : rows) EXPECT_LE(allocation(w).width, allocation(entry).width);
  EXPECT_LT(right(entry), 420 - 16) << "the column does not grow with the window";
  EXPECT_LE(bottom(button), 280 - 16);

  // Read-only lists with their values in order.
  const std::vector<std::string>* values[] = {&texts.genders, &texts.tones};
  for (int i = 0; i < 2; ++i) {
    GtkComboBox* list = GTK_COMBO_BOX(lists[i]);
    EXPECT_FALSE(gtk_combo_box_get_has_entry(list));
    std::vector<std::string> shown;
    GtkTreeModel* model = gtk_combo_box_get_model(list);
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
      gchar* text = nullptr;
      gtk_tree_model_get(model, &iter, 0, &text, -1);
      shown.push_back(text);
      g_free(text);
    }
    EXPECT_EQ(shown, *values[i]);
  }

  EXPECT_EQ(window->name_text(), "Animalito");
  EXPECT_EQ(window->gender_value(), "masculino");
  EXPECT_EQ(window->tone_value(), "blanco");
  // Each field is named by its label, and its label's first letter is its
  // keyboard shortcut; so is the button's.
  const std::pair<GtkWidget*, const std::string*> named[] = {
      {entry, &texts.name_label}, {genders, &texts.gender_label}, {tones, &texts.tone_label}};
  for (const auto& [field, label] : named) {
    SCOPED_TRACE(*label);
    AtkObject* accessible = gtk_widget_get_accessible(field);
    EXPECT_STREQ(atk_object_get_name(accessible), label->c_str());
    AtkRelationSet* relations = atk_object_ref_relation_set(accessible);
    EXPECT_TRUE(atk_relation_set_contains(relations, ATK_RELATION_LABELLED_BY));
    g_object_unref(relations);
    GtkWidget* shown = label_with_text(root, *label);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(gtk_label_get_mnemonic_widget(GTK_LABEL(shown)), field);
    EXPECT_EQ(gdk_keyval_to_lower(gtk_label_get_mnemonic_keyval(GTK_LABEL(shown))),
              gdk_keyval_to_lower(gdk_unicode_to_keyval(g_utf8_get_char(label->c_str()))))
        << "not its first letter";
  }
  EXPECT_TRUE(gtk_button_get_use_underline(GTK_BUTTON(button)));
  EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(button))), "_" + texts.button);

  // The name takes 14 characters and refuses the 15th, typed or pasted;
  // a character beyond the basic plane counts once.
  const struct {
    const char* name;
    const char* start;
    const char* typed;
    const char* result;
  } typing[] = {
      {"the 15th typed", "ÑandúGigante12", "3", "ÑandúGigante12"},
      {"the 14th typed", "ÑandúGigante1", "2", "ÑandúGigante12"},
      {"a paste cut", "Pelusa", "Gigante del Norte", "PelusaGigante "},
      {"outside the basic plane", "Gato😀😀😀😀😀😀😀😀", "🐱🐱", "Gato😀😀😀😀😀😀😀😀🐱🐱"},
      {"and the one after", "Gato😀😀😀😀😀😀😀😀🐱🐱", "🐱", "Gato😀😀😀😀😀😀😀😀🐱🐱"},
  };
  for (const auto& t : typing) {
    SCOPED_TRACE(t.name);
    gtk_entry_set_text(GTK_ENTRY(entry), t.start);
    gint at = static_cast<gint>(g_utf8_strlen(t.start, -1));
    gtk_editable_insert_text(GTK_EDITABLE(entry), t.typed, -1, &at);
    EXPECT_EQ(window->name_text(), t.result);
  }

  gtk_entry_set_text(GTK_ENTRY(entry), "  Pelusa Gigante del Norte ");
  gtk_combo_box_set_active(GTK_COMBO_BOX(genders), 1);
  gtk_combo_box_set_active(GTK_COMBO_BOX(tones), 4);
  EXPECT_EQ(window->name_text(), "  Pelusa Gigan");
  EXPECT_EQ(window->gender_value(), "femenino");
  EXPECT_EQ(window->tone_value(), "cafe");

  // Enter in the name accepts nothing; only the button does.
  g_signal_emit_by_name(entry, "activate");
  settle();
  EXPECT_TRUE(calls.empty());
  gtk_button_clicked(GTK_BUTTON(button));
  EXPECT_EQ(calls, std::vector<std::string>{"on_ok"});

  // The answers outlive the window.
  window->close();
  EXPECT_EQ(window->name_text(), "  Pelusa Gigan");
  EXPECT_EQ(window->gender_value(), "femenino");
  EXPECT_EQ(window->tone_value(), "cafe");
}

}  // namespace
}  // namespace zorel::gui::gtk

// The launcher's own way in: the module beside the program, loaded on first
// use.
namespace zorel::gui {
namespace {

TEST(GtkModuleLoading, ToolkitComesFromTheModuleBesideTheProgram) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Toolkit* tk = toolkit();
  ASSERT_NE(tk, nullptr);
  EXPECT_EQ(toolkit(), tk) << "loaded once";
  auto window = tk->create_status_window(gtk::status_texts(false), {});
  EXPECT_FALSE(window->closed());
  window->close();
  EXPECT_TRUE(window->closed());
}

// The module keeps a C++ runtime of its own, which no exception may cross:
// what the work of a wait throws still reaches the caller as itself, and the
// windows keep working afterwards.
TEST(GtkModuleLoading, WhatTheWorkThrowsComesBackThroughTheModule) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Toolkit* tk = toolkit();
  ASSERT_NE(tk, nullptr);
  auto window = tk->create_status_window(gtk::status_texts(false), {});
  try {
    tk->wait_painting([] { throw std::out_of_range("fuera de rango"); });
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "fuera de rango");
  }
  bool ran = false;
  tk->wait_painting([&] { ran = true; });
  EXPECT_TRUE(ran);
  tk->after(10, [] { throw std::runtime_error("del temporizador"); });
  tk->after(30, [&] { window->close(); });
  tk->run(*window);
  EXPECT_TRUE(window->closed());
}

TEST(GtkModuleLoadingDeathTest, UnreachableDisplayGivesNoToolkit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::set_env("DISPLAY", ":987");
        platform::unset_env("WAYLAND_DISPLAY");
        std::exit(toolkit() == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zorel::gui

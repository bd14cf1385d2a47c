#include "gui/gtk/gtk_toolkit.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui/gtk/module.h"
#include "gui/gtk/status_notifier.h"
#include "gui/look.h"

namespace zorel::gui::gtk {
namespace {

// The product's picture at one size: size x size pixels, RGBA.
struct ProductPictureData {
  int size;
  const guint8* rgba;
};

#include "product_pictures.inc"

using namespace look;

// Message boxes: the label's width in characters, and the buttons' labels
// with their first letter as the keyboard shortcut.
constexpr int kBoxTextChars = 60;
// The room around a box's text and its buttons, the desktop's usual 12 px.
constexpr int kBoxBorder = 12;
const std::string kOkLabel = std::string("_") + kAccept;
const std::string kYesLabel = std::string("_") + kYes;
const std::string kNoLabel = std::string("_") + kNo;

// Handlers and timer callbacks are called from GTK's C callbacks, which an
// exception must not cross; the logic wraps what it cares about, so whatever
// still escapes is dropped here.
void call_guarded(const std::function<void()>& fn) noexcept {
  if (!fn) return;
  try {
    fn();
  } catch (...) {
  }
}

void on_clicked(GtkButton*, gpointer fn) { call_guarded(*static_cast<std::function<void()>*>(fn)); }

// Everything of ours that owns a GTK top-level window.
class HasNativeWindow {
 public:
  virtual GtkWindow* native() = 0;

 protected:
  ~HasNativeWindow() = default;
};

// One top-level window: the close box runs a handler instead of closing it,
// and its destruction, by us or by anyone else, is noticed.
class Toplevel {
 public:
  Toplevel(const std::string& title, int width, int height, std::function<void()> on_close)
      : on_close_(std::move(on_close)) {
    widget_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!widget_) throw std::runtime_error("No se pudo crear la ventana.");
    gtk_window_set_title(GTK_WINDOW(widget_), title.c_str());
    // The size is the smallest the window takes; without the user's
    // resizing it is its size unless its content needs more.
    gtk_widget_set_size_request(widget_, width, height);
    gtk_window_set_resizable(GTK_WINDOW(widget_), FALSE);
    g_signal_connect(widget_, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(widget_, "destroy", G_CALLBACK(on_destroy), this);
  }
  // Destroys the window if it still exists; its handlers are not called.
  ~Toplevel() {
    if (!widget_) return;
    g_signal_handlers_disconnect_by_data(widget_, this);
    GtkWidget* w = std::exchange(widget_, nullptr);
    gtk_widget_destroy(w);
  }
  Toplevel(const Toplevel&) = delete;
  Toplevel& operator=(const Toplevel&) = delete;

  GtkWidget* widget() const { return widget_; }
  void show() { gtk_widget_show_all(widget_); }
  void hide() {
    if (widget_) gtk_widget_hide(widget_);
  }
  void present() {
    if (widget_) gtk_window_present(GTK_WINDOW(widget_));
  }
  void close() {
    // The destroy signal clears widget_.
    if (widget_) gtk_widget_destroy(widget_);
  }
  bool closed() const { return widget_ == nullptr; }

 private:
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
    call_guarded(static_cast<Toplevel*>(self)->on_close_);
    return TRUE;  // the window stays
  }
  static void on_destroy(GtkWidget*, gpointer self) { static_cast<Toplevel*>(self)->widget_ = nullptr; }

  GtkWidget* widget_ = nullptr;
  std::function<void()> on_close_;
};

GtkWidget* plain_label(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  return label;
}

// A label that breaks its lines at kWrapWidth. A long path has no spaces,
// so words that do not fit are broken too.
GtkWidget* wrapped_label(const std::string& text) {
  GtkWidget* label = plain_label(text);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  // The width is the size request alone: a wrapping label would otherwise
  // take all the width it is offered.
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
  gtk_widget_set_size_request(label, kWrapWidth, -1);
  return label;
}

void set_margins(GtkWidget* widget, int top, int bottom) {
  gtk_widget_set_margin_top(widget, top);
  gtk_widget_set_margin_bottom(widget, bottom);
}

// The label with its first letter as the keyboard shortcut (Alt + letter),
// shown underlined while Alt is held.
std::string with_mnemonic(const std::string& label) {
  std::string marked = "_";
  for (char c : label) {
    if (c == '_') marked += '_';
    marked += c;
  }
  return marked;
}

// A button as the theme draws it, padding included: a label that touches
// its border reads as cramped. The row of four wants more than the 400 px
// the window starts from, so the window takes the row's width, decided
// once before it shows.
GtkWidget* row_button(const std::string& label) {
  return gtk_button_new_with_mnemonic(with_mnemonic(label).c_str());
}

// The width a window may take on the screen it will open on, in GTK's
// pixels (at GDK_SCALE=2 a 1024 px wide screen gives 512): the work area
// of the monitor under the pointer, where the window manager puts new
// windows, less the panels. Without a monitor to ask, any width.
int work_area_width() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return G_MAXINT / 2;
  GdkMonitor* monitor = nullptr;
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return G_MAXINT / 2;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return area.width > 0 ? area.width : G_MAXINT / 2;
}

class GtkStatusWindow final : public StatusWindow, public HasNativeWindow {
 public:
  GtkStatusWindow(const StatusWindowTexts& texts, StatusWindowHandlers handlers)
      : handlers_(std::move(handlers)),
        window_(texts.window_title, kStatusWidth, kStatusHeight, handlers_.on_close) {
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_margin_start(content, kStatusMargin);
    gtk_widget_set_margin_end(content, kStatusMargin);
    set_margins(content, kStatusMargin, kStatusMargin);
    gtk_container_add(GTK_CONTAINER(window_.widget()), content);
    const auto add = [&](GtkWidget* child) { gtk_box_pack_start(GTK_BOX(content), child, FALSE, FALSE, 0); };

    GtkWidget* title = plain_label(texts.title);
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    pango_attr_list_insert(attrs, pango_attr_size_new(kTitlePoints * PANGO_SCALE));
    gtk_label_set_attributes(GTK_LABEL(title), attrs);
    pango_attr_list_unref(attrs);
    add(title);

    address_ = plain_label(texts.address);
    GtkWidget* address = address_;
    set_margins(address, kAddressAbove, 0);
    add(address);

    std::vector<GtkWidget*> wrapped;
    GtkWidget* hint = wrapped_label(texts.hint);
    set_margins(hint, kHintAbove, kHintBelow);
    add(hint);
    wrapped.push_back(hint);

    if (texts.reattach_note) {
      GtkWidget* note = wrapped_label(*texts.reattach_note);
      set_margins(note, 0, kReattachBelow);
      add(note);
      wrapped.push_back(note);
    }

    GtkWidget* log = wrapped_label(texts.log);
    set_margins(log, 0, kLogBelow);
    add(log);
    wrapped.push_back(log);
    // The user copies these: the address into another browser, the log's
    // path into a file manager or a message.
    for (GtkWidget* copied : {address, log}) {
      gtk_label_set_selectable(GTK_LABEL(copied), TRUE);
      // Selectable, a label would take the keyboard before the buttons.
      gtk_widget_set_can_focus(copied, FALSE);
    }

    open_ = row_button(texts.open_button);
    gtk_widget_set_sensitive(open_, FALSE);
    GtkWidget* manual = row_button(texts.manual_button);
    GtkWidget* restart = row_button(texts.restart_button);
    GtkWidget* stop = row_button(texts.stop_button);
    g_signal_connect(open_, "clicked", G_CALLBACK(on_clicked), &handlers_.open_ui);
    g_signal_connect(manual, "clicked", G_CALLBACK(on_clicked), &handlers_.open_manual);
    g_signal_connect(restart, "clicked", G_CALLBACK(on_clicked), &handlers_.restart);
    g_signal_connect(stop, "clicked", G_CALLBACK(on_clicked), &handlers_.stop);

    // The open button is made as wide as the wider of its two labels before
    // the window is shown: the window's width comes from the row, and it
    // must not change when the label does.
    // (A widget that is not shown yet asks for no room at all.)
    gtk_widget_show_all(open_);
    int widest = 0;
    for (const std::string* label : {&texts.open_button_ready, &texts.open_button}) {
      gtk_button_set_label(GTK_BUTTON(open_), with_mnemonic(*label).c_str());
      int natural = 0;
      gtk_widget_get_preferred_width(open_, nullptr, &natural);
      widest = std::max(widest, natural);
    }
    gtk_widget_set_size_request(open_, widest, -1);
    labels_ = {texts.open_button, texts.open_button_ready};

    // The row of four as wide as it wants, if the screen has the room;
    // else two rows of two, the open button and the manual above, the
    // restart and the stop below.
    const auto natural_width = [](GtkWidget* w) {
      gtk_widget_show_all(w);
      int natural = 0;
      gtk_widget_get_preferred_width(w, nullptr, &natural);
      return natural;
    };
    const int row_width = widest + natural_width(manual) + natural_width(restart) + natural_width(stop) + 3 * kButtonGap;
    const bool one_row = row_width + 2 * kStatusMargin <= work_area_width();
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_VERTICAL, kButtonGap);
    GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget* bottom = one_row ? top : gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_margin_start(manual, kButtonGap);
    gtk_widget_set_margin_start(one_row ? restart : stop, kButtonGap);
    // Only seen when the row is full: the stop button does not touch its
    // neighbour.
    if (one_row) gtk_widget_set_margin_start(stop, kButtonGap);
    gtk_box_pack_start(GTK_BOX(top), open_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(top), manual, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bottom), restart, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(bottom), stop, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), top, FALSE, FALSE, 0);
    if (!one_row) gtk_box_pack_start(GTK_BOX(row), bottom, FALSE, FALSE, 0);
    // At the foot of the window, its margin below as on every other side:
    // what the labels leave over goes above the buttons.
    gtk_box_pack_end(GTK_BOX(content), row, FALSE, FALSE, 0);

    // The long labels break their lines at the width of the content, which
    // the buttons may have made wider than the window's own: no ragged
    // column beside a wider row.
    const int content_width =
        std::max(kStatusWidth - 2 * kStatusMargin,
                 one_row ? row_width : std::max(widest + natural_width(manual), natural_width(restart) +
                                                                                     natural_width(stop)) +
                                           kButtonGap);
    for (GtkWidget* label : wrapped) gtk_widget_set_size_request(label, std::max(kWrapWidth, content_width), -1);
    // The open button is the window's default, Enter's, once it is ready.
    gtk_widget_set_can_default(open_, TRUE);

    window_.show();
    // GTK gives a new window's focus to its first button that takes it,
    // "Manual" while the open button still prepares: Enter or Space would
    // open the manual. Until the open button is ready the window itself
    // holds the focus.
    gtk_window_set_focus(GTK_WINDOW(window_.widget()), nullptr);
  }

  void hide() noexcept override { window_.hide(); }
  void close() noexcept override { window_.close(); }
  bool closed() const noexcept override { return window_.closed(); }
  GtkWindow* native() override { return closed() ? nullptr : GTK_WINDOW(window_.widget()); }
  void present() noexcept override { window_.present(); }

  void set_open_button(const std::string& label, bool enabled) noexcept override {
    if (closed()) return;
    // The panel makes the button ready again at every poll that finds the
    // organism; setting the same label lays the whole window out afresh,
    // which is most of what an idle panel would cost.
    const std::string text = with_mnemonic(label);
    const gchar* shown = gtk_button_get_label(GTK_BUTTON(open_));
    if (shown && text == shown && (gtk_widget_get_sensitive(open_) != FALSE) == enabled) return;
    const bool was_enabled = gtk_widget_get_sensitive(open_) != FALSE;
    gtk_button_set_label(GTK_BUTTON(open_), text.c_str());
    gtk_widget_set_sensitive(open_, enabled);
    if (enabled && !was_enabled) {
      // Ready: the primary action takes the focus, unless the user has
      // already put it somewhere, and Enter presses it.
      gtk_widget_grab_default(open_);
      if (!gtk_window_get_focus(GTK_WINDOW(window_.widget()))) gtk_widget_grab_focus(open_);
    }
    // A label the button was not sized for gets the room it needs.
    if (label != labels_[0] && label != labels_[1]) gtk_widget_set_size_request(open_, -1, -1);
  }

 void set_address(const std::string& address) noexcept override {
    if (closed()) return;
    gtk_label_set_text(GTK_LABEL(address_), address.c_str());
  }

 private:
  // Declared before the window: the buttons' signals point into it.
  StatusWindowHandlers handlers_;
  Toplevel window_;
  GtkWidget* open_ = nullptr;
  GtkWidget* address_ = nullptr;
  // The open button's two labels, preparing and ready.
  std::array<std::string, 2> labels_;
};

// A read-only drop-down list of `values` showing `initial` (nothing when
// `initial` is not among them), at least `chars` characters wide.
GtkWidget* drop_down(const std::vector<std::string>& values, const std::string& initial, int chars) {
  GtkWidget* combo = gtk_combo_box_text_new();
  int active = -1;
  for (std::size_t i = 0; i < values.size(); ++i) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), values[i].c_str());
    if (values[i] == initial && active < 0) active = static_cast<int>(i);
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo));
  for (GList* c = cells; c; c = c->next) g_object_set(c->data, "width-chars", chars, nullptr);
  g_list_free(cells);
  return combo;
}

class GtkWizardWindow final : public WizardWindow, public HasNativeWindow {
 public:
  GtkWizardWindow(const WizardWindowTexts& texts, WizardWindowHandlers handlers)
      : handlers_(std::move(handlers)),
        window_(texts.window_title, kWizardWidth, kWizardHeight, handlers_.on_close),
        name_(texts.name_initial),
        gender_(texts.gender_initial),
        tone_(texts.tone_initial) {
    // The column keeps its own width at the top left: it does not grow with
    // the window.
    GtkWidget* grid = gtk_grid_new();
    gtk_widget_set_halign(grid, GTK_ALIGN_START);
    gtk_widget_set_valign(grid, GTK_ALIGN_START);
    gtk_widget_set_margin_start(grid, kWizardMargin);
    gtk_widget_set_margin_end(grid, kWizardMargin);
    set_margins(grid, kWizardMargin, kWizardMargin);
    gtk_container_add(GTK_CONTAINER(window_.widget()), grid);
    int row = 0;
    const auto add = [&](GtkWidget* child, int below) {
      gtk_widget_set_margin_bottom(child, below);
      gtk_grid_attach(GTK_GRID(grid), child, 0, row++, 1, 1);
    };

    // Each label names the field below it (its accessible name, which a
    // screen reader says) and gives it a keyboard shortcut, Alt and its
    // first letter.
    const auto field_label = [&](const std::string& text, GtkWidget* field) {
      GtkWidget* label = plain_label("");
      gtk_label_set_text_with_mnemonic(GTK_LABEL(label), with_mnemonic(text).c_str());
      gtk_label_set_mnemonic_widget(GTK_LABEL(label), field);
      // The relation the mnemonic makes is what screen readers follow; the
      // name itself is set too, as a list would otherwise be named by the
      // value it shows.
      atk_object_set_name(gtk_widget_get_accessible(field), text.c_str());
      add(label, 0);
    };

    GtkWidget* entry = gtk_entry_new();
    // Counted in characters, as GTK counts them.
    if (texts.name_max_chars > 0) gtk_entry_set_max_length(GTK_ENTRY(entry), static_cast<gint>(texts.name_max_chars));
    gtk_entry_set_text(GTK_ENTRY(entry), texts.name_initial.c_str());
    gtk_entry_set_width_chars(GTK_ENTRY(entry), kNameChars);
    // Enter in the entry accepts nothing: only the button does.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), FALSE);
    gtk_widget_set_halign(entry, GTK_ALIGN_FILL);
    g_signal_connect(entry, "changed", G_CALLBACK(on_entry_changed), &name_);
    name_ = gtk_entry_get_text(GTK_ENTRY(entry));
    field_label(texts.name_label, entry);
    add(entry, kNameBelow);

    GtkWidget* genders = drop_down(texts.genders, texts.gender_initial, kListChars);
    g_signal_connect(genders, "changed", G_CALLBACK(on_list_changed), &gender_);
    field_label(texts.gender_label, genders);
    add(genders, kGenderBelow);

    GtkWidget* tones = drop_down(texts.tones, texts.tone_initial, kListChars);
    g_signal_connect(tones, "changed", G_CALLBACK(on_list_changed), &tone_);
    field_label(texts.tone_label, tones);
    add(tones, kToneBelow);

    GtkWidget* button = gtk_button_new_with_mnemonic(with_mnemonic(texts.button).c_str());
    gtk_widget_set_halign(button, GTK_ALIGN_FILL);
    g_signal_connect(button, "clicked", G_CALLBACK(on_clicked), &handlers_.on_ok);
    add(button, 0);

    // The initial values that are not in their lists show nothing.
    gender_ = active_text(genders);
    tone_ = active_text(tones);
    window_.show();
  }

  void hide() noexcept override { window_.hide(); }
  void close() noexcept override { window_.close(); }
  bool closed() const noexcept override { return window_.closed(); }
  GtkWindow* native() override { return closed() ? nullptr : GTK_WINDOW(window_.widget()); }

  // Kept up to date as the user edits, so that the answers can still be
  // read once the window is gone.
  std::string name_text() const noexcept override { return name_; }
  std::string gender_value() const noexcept override { return gender_; }
  std::string tone_value() const noexcept override { return tone_; }

 private:
  static std::string active_text(GtkWidget* combo) {
    gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    std::string value = text ? text : "";
    g_free(text);
    return value;
  }
  static void on_entry_changed(GtkEditable* entry, gpointer target) {
    *static_cast<std::string*>(target) = gtk_entry_get_text(GTK_ENTRY(entry));
  }
  static void on_list_changed(GtkComboBox* combo, gpointer target) {
    *static_cast<std::string*>(target) = active_text(GTK_WIDGET(combo));
  }

  WizardWindowHandlers handlers_;
  Toplevel window_;
  std::string name_, gender_, tone_;
};

const char* icon_name(BoxKind kind) {
  switch (kind) {
    case BoxKind::information:
      return "dialog-information";
    case BoxKind::warning:
      return "dialog-warning";
    case BoxKind::error:
      return "dialog-error";
    case BoxKind::yes_no:
      return "dialog-question";
  }
  return "dialog-information";
}

// A modal box with our own Spanish buttons, whatever the system's language.
bool run_box(BoxKind kind, const std::string& title, const std::string& text, GtkWindow* parent) {
  GtkWidget* dialog = gtk_dialog_new();
  if (!dialog) throw std::runtime_error("No se pudo crear el cuadro de mensaje.");
  // Our own reference: the box may be destroyed while it runs.
  g_object_ref_sink(dialog);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  // Over a hidden owner the box would sit where nothing is shown.
  const bool over_parent = parent && gtk_widget_get_visible(GTK_WIDGET(parent));
  gtk_window_set_position(GTK_WINDOW(dialog), over_parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);

  GtkWidget* body = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kBoxBorder);
  gtk_container_set_border_width(GTK_CONTAINER(body), kBoxBorder);
  GtkWidget* icon = gtk_image_new_from_icon_name(icon_name(kind), GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kBoxTextChars);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(body), icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(body), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), body, TRUE, TRUE, 0);
  gtk_widget_show_all(body);

  GtkWidget* first = nullptr;
  if (kind == BoxKind::yes_no) {
    first = gtk_dialog_add_button(GTK_DIALOG(dialog), kYesLabel.c_str(), GTK_RESPONSE_YES);
    gtk_dialog_add_button(GTK_DIALOG(dialog), kNoLabel.c_str(), GTK_RESPONSE_NO);
    // Enter answers yes, as the first button of a question box does
    // elsewhere on the desktop.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  } else {
    first = gtk_dialog_add_button(GTK_DIALOG(dialog), kOkLabel.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  }
  // The buttons keep from the box's edges the room the text keeps: the
  // dialog's own row of buttons sits almost on the edge in most themes.
  if (GtkWidget* buttons = first ? gtk_widget_get_parent(first) : nullptr) {
    gtk_widget_set_margin_start(buttons, kBoxBorder);
    gtk_widget_set_margin_end(buttons, kBoxBorder);
    gtk_widget_set_margin_bottom(buttons, kBoxBorder);
  }
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  // Closing a yes/no box is no answer, so it is not a yes.
  return kind == BoxKind::yes_no ? response == GTK_RESPONSE_YES : true;
}

class GtkToolkit final : public Toolkit {
 public:
  GtkToolkit() {
    // Every window of ours and every box shows the product's picture in
    // the title bar and the window list.
    GList* icons = nullptr;
    for (GdkPixbuf* picture : product_pictures()) icons = g_list_append(icons, picture);
    if (icons) gtk_window_set_default_icon_list(icons);
    g_list_free(icons);
  }
  GtkToolkit(const GtkToolkit&) = delete;
  GtkToolkit& operator=(const GtkToolkit&) = delete;

  bool message_box(BoxKind kind, const std::string& title, const std::string& text, Window* owner) override {
    GtkWindow* parent = owner && !owner->closed() ? native_window(*owner) : nullptr;
    return run_box(kind, title, text, parent);
  }

  void error_box_with_hidden_owner(const std::string& title, const std::string& text) override {
    // Never shown: it only owns the box.
    GtkWidget* owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!owner) throw std::runtime_error("No se pudo crear la ventana del mensaje.");
    gtk_window_set_title(GTK_WINDOW(owner), title.c_str());
    try {
      run_box(BoxKind::error, title, text, GTK_WINDOW(owner));
    } catch (...) {
      gtk_widget_destroy(owner);
      throw;
    }
    gtk_widget_destroy(owner);
  }

  std::unique_ptr<StatusWindow> create_status_window(const StatusWindowTexts& texts,
                                                     StatusWindowHandlers handlers) override {
    return std::make_unique<GtkStatusWindow>(texts, std::move(handlers));
  }

  std::unique_ptr<WizardWindow> create_wizard_window(const WizardWindowTexts& texts,
                                                     WizardWindowHandlers handlers) override {
    return std::make_unique<GtkWizardWindow>(texts, std::move(handlers));
  }

  std::unique_ptr<NotificationIcon> create_notification_icon(NotificationIconOptions options) override {
    try {
      return make_status_notifier(std::move(options), product_pictures());
    } catch (...) {
      return nullptr;
    }
  }

  void after(int milliseconds, std::function<void()> callback) override {
    using Callback = std::function<void()>;
    auto* held = new Callback(std::move(callback));
    const guint id = g_timeout_add_full(
        G_PRIORITY_DEFAULT, milliseconds > 0 ? static_cast<guint>(milliseconds) : 0,
        [](gpointer data) -> gboolean {
          call_guarded(*static_cast<Callback*>(data));
          return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<Callback*>(data); });
    if (id == 0) throw std::runtime_error("No se pudo programar el temporizador.");
  }

  // GLib's main context takes sources from any thread and wakes itself.
  void post(std::function<void()> callback) noexcept override {
    using Callback = std::function<void()>;
    try {
      auto* held = new Callback(std::move(callback));
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            call_guarded(*static_cast<Callback*>(data));
            return G_SOURCE_REMOVE;
          },
          held, [](gpointer data) { delete static_cast<Callback*>(data); });
    } catch (...) {
      // Dropped, as the interface allows.
    }
  }

  void wait_painting(const std::function<void()>& work) override {
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      done = true;
      // Ends the iteration below that waits for an event.
      g_main_context_wakeup(nullptr);
    });
    // The windows paint and take their events; a wakeup that comes before
    // the iteration starts waiting is not lost, GLib keeps it.
    while (!done) g_main_context_iteration(nullptr, TRUE);
    worker.join();
    if (failure) std::rethrow_exception(failure);
  }

  void run(Window& window) override {
    // One iteration waits for the next event and dispatches it; destroying
    // the window happens inside one, so the loop sees it at once. Timers and
    // the modal boxes' own loops keep working meanwhile.
    while (!window.closed()) gtk_main_iteration_do(TRUE);
  }
};

}  // namespace

std::unique_ptr<Toolkit> make_toolkit() { return std::make_unique<GtkToolkit>(); }

const std::vector<GdkPixbuf*>& product_pictures() {
  // The pixels are the module's own, and so are the pictures: they last as
  // long as it does.
  static const std::vector<GdkPixbuf*> pictures = [] {
    std::vector<GdkPixbuf*> made;
    for (const ProductPictureData& p : kProductPictures) {
      GdkPixbuf* picture = gdk_pixbuf_new_from_data(p.rgba, GDK_COLORSPACE_RGB, TRUE, 8, p.size, p.size,
                                                    p.size * 4, nullptr, nullptr);
      if (picture) made.push_back(picture);
    }
    return made;
  }();
  return pictures;
}

GtkWindow* native_window(Window& window) {
  auto* native = dynamic_cast<HasNativeWindow*>(&window);
  return native ? native->native() : nullptr;
}

}  // namespace zorel::gui::gtk

namespace zorel::gui::gtk {
namespace {

// The toolkit as the launcher sees it through the module's boundary: each
// call catches whatever it raises, which the launcher then raises again on
// its side (gui/gtk/module.h).
class ModuleSide final : public ModuleToolkit {
 public:
  explicit ModuleSide(std::unique_ptr<Toolkit> toolkit) : tk_(std::move(toolkit)) {}

  bool message_box(BoxKind kind, const std::string& title, const std::string& text, Window* owner,
                   std::string& failure) noexcept override {
    return guarded(failure, false, [&] { return tk_->message_box(kind, title, text, owner); });
  }
  void error_box_with_hidden_owner(const std::string& title, const std::string& text,
                                   std::string& failure) noexcept override {
    guarded(failure, true, [&] {
      tk_->error_box_with_hidden_owner(title, text);
      return true;
    });
  }
  StatusWindow* create_status_window(const StatusWindowTexts& texts, StatusWindowHandlers handlers,
                                     std::string& failure) noexcept override {
    return guarded(failure, static_cast<StatusWindow*>(nullptr), [&] {
      return tk_->create_status_window(texts, std::move(handlers)).release();
    });
  }
  WizardWindow* create_wizard_window(const WizardWindowTexts& texts, WizardWindowHandlers handlers,
                                     std::string& failure) noexcept override {
    return guarded(failure, static_cast<WizardWindow*>(nullptr), [&] {
      return tk_->create_wizard_window(texts, std::move(handlers)).release();
    });
  }
  NotificationIcon* create_notification_icon(NotificationIconOptions options) noexcept override {
    std::string failure;
    return guarded(failure, static_cast<NotificationIcon*>(nullptr),
                   [&] { return tk_->create_notification_icon(std::move(options)).release(); });
  }
  void after(int milliseconds, std::function<void()> callback, std::string& failure) noexcept override {
    guarded(failure, true, [&] {
      tk_->after(milliseconds, std::move(callback));
      return true;
    });
  }
  void post(std::function<void()> callback) noexcept override { tk_->post(std::move(callback)); }
  void run(Window& window) noexcept override { tk_->run(window); }
  void wait_painting(const std::function<void()>& work, std::string& failure) noexcept override {
    guarded(failure, true, [&] {
      tk_->wait_painting(work);
      return true;
    });
  }

 private:
  template <typename T, typename F>
  static T guarded(std::string& failure, T on_failure, F&& call) noexcept {
    failure.clear();
    try {
      return call();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "Error desconocido de la interfaz.";
    }
    // An empty text would read as success.
    if (failure.empty()) failure = "Error desconocido de la interfaz.";
    return on_failure;
  }

  std::unique_ptr<Toolkit> tk_;
};

}  // namespace
}  // namespace zorel::gui::gtk

extern "C" __attribute__((visibility("default"))) zorel::gui::ModuleToolkit* zorel_gtk_toolkit_create() noexcept {
  // GTK would otherwise switch the whole launcher to the user's locale,
  // and with it the way numbers are written; our texts are UTF-8 anyway.
  // Only before the first initialisation, which a test program may already
  // have done itself.
  if (!gdk_display_get_default()) {
    gtk_disable_setlocale();
    // The application's name, as the menu entry (zorel.desktop) has it.
    if (!g_get_prgname()) g_set_prgname("zorel");
  }
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  // The windows' class, which the menu entry's StartupWMClass names (the
  // initialisation would have made it "Zorel").
  gdk_set_program_class("zorel");
  try {
    return new zorel::gui::gtk::ModuleSide(zorel::gui::gtk::make_toolkit());
  } catch (...) {
    return nullptr;
  }
}

/*
 * Puts a notification icon on the session bus as two D-Bus objects, the item a tray draws and the
 * menu it opens, and feeds clicks back to the handlers in the options. GLib's main loop drives it:
 * incoming calls arrive in static callbacks that cast the user data back to the icon and pass to a
 * member function. The icon registers with the tray's watcher once its own bus name is held and
 * the watcher is present, whichever comes last. State changes go the other way, from the setters
 * through stored state to signals, after which a tray reads the properties again. The menu's
 * revision number ties the two directions together, since it tells a host whether its copy of the
 * menu is stale.
 */
#include "gui/gtk/status_notifier.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/state_badge.h"

namespace zorel::gui::gtk {
namespace {

// The two interface names must match those in the introspection text below, as the constructor
// looks the interfaces up in it by these names. The menu's path reaches a tray through the item's
// Menu property.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemId = "zorel";

// GDBus checks incoming calls and property reads against this description before the handlers see
// them, so the format strings that unpack arguments in menu_call rely on the types given here. A
// new method or property needs an entry here as well as a branch in the code.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

// Runs a handler from inside a callback of GLib, which is C code that an exception must not unwind
// through. An empty function is ignored and whatever the handler throws is dropped, so the caller
// carries on either way.
void call_guarded(const std::function<void()>& fn) noexcept {
  if (!fn) return;
  try {
    fn();
  } catch (...) {
  }
}

// A session bus to talk to without starting one: GLib would otherwise
// launch a bus of its own for a desktop that has none.
bool session_bus_exists() {
  // An address in the environment is believed without a test; if nothing answers there, the
  // connection attempt in make_status_notifier fails and gives null. Without an address, the
  // socket named bus in the runtime directory decides.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  const std::string socket = std::string(runtime) + "/bus";
  return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS);
}

// Each picture (square, RGBA) with the state's mark, as ARGB32 in network
// byte order (A, R, G, B); the tray scales the nearest size itself. With
// `mark_only`, the mark alone on a clear ground at each picture's size,
// for a tray that draws the overlay over the themed icon itself.
GVariant* pixmaps(const std::vector<GdkPixbuf*>& pictures, IconState state, bool mark_only = false) {
  // The result is floating: the constructor and set_state sink it to keep it, while item_property
  // hands it over to GDBus as it is. With no usable picture it is an empty array, not null.
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("a(iiay)"));
  for (GdkPixbuf* picture : pictures) {
    const int size = gdk_pixbuf_get_width(picture);
    // A picture that is not square or has no alpha channel is left out, as the loops below count
    // on four bytes a pixel and one size for both sides.
    if (gdk_pixbuf_get_height(picture) != size || gdk_pixbuf_get_n_channels(picture) != 4) continue;
    const int stride = gdk_pixbuf_get_rowstride(picture);
    const guchar* pixels = gdk_pixbuf_read_pixels(picture);
    // The last row of a pixbuf need not carry the padding of the others, so only its pixels are
    // read. With size 22 and a stride of 96 that is 96 * 21 + 88 = 2104 bytes, where 96 * 22 =
    // 2112 could run past the end. Working on a copy keeps the mark out of the shared picture,
    // which is drawn again for the next state.
    std::vector<guchar> marked(pixels, pixels + static_cast<std::size_t>(stride) * (size - 1) + size * 4);
    if (mark_only) std::fill(marked.begin(), marked.end(), guchar{0});
    draw_state_badge(marked.data(), size, stride, /*bgra=*/false, state);
    std::vector<guchar> argb;
    argb.reserve(static_cast<std::size_t>(size) * size * 4);
    // Rows are found by stride but written without padding, so the output holds exactly size *
    // size * 4 bytes. Writing single bytes gives network order on any processor: a pixel stored as
    // R, G, B, A goes out as p[3], p[0], p[1], p[2].
    for (int y = 0; y < size; ++y) {
      const guchar* p = marked.data() + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < size; ++x, p += 4) {
        argb.push_back(p[3]);
        argb.push_back(p[0]);
        argb.push_back(p[1]);
        argb.push_back(p[2]);
      }
    }
    // The bytes are copied into the variant, so the local buffer may go at the end of the turn.
    // The builder then takes over the floating array through the @ in its format.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&all, "(ii@ay)", size, size, bytes);
  }
  return g_variant_builder_end(&all);
}

// dbusmenu reads "_" as the mark of a keyboard shortcut.
std::string menu_label(const std::string& label) {
  // Doubling makes the underscore literal: "save_as" goes out as "save__as" and is shown with one
  // underscore.
  std::string out;
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// The package puts the product's icon into the hicolor theme; then a tray
// takes it by name and draws it at its own size and scale. Run from a
// build folder there is none, and the pictures alone show it.
bool theme_has_product_icon() {
  // The list of system data directories belongs to GLib and ends in a null pointer; only the built
  // file name is freed here.
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir) {
    gchar* file = g_build_filename(*dir, "icons", "hicolor", "scalable", "apps", "zorel.svg", nullptr);
    const bool found = g_file_test(file, G_FILE_TEST_IS_REGULAR);
    g_free(file);
    if (found) return true;
  }
  return false;
}

// One icon on one private connection. It has no locks: calls, signals and posted clicks run from
// the main loop, so the icon must be made, changed and destroyed on the thread that runs that
// loop. Its address is the user data of the callbacks, which is why it cannot be copied.
class StatusNotifier final : public NotificationIcon {
 public:
  // Takes over the caller's reference to the connection, but only if construction completes. The
  // pictures are borrowed without a reference and must outlive the icon. The first pixmaps read
  // options_.state, which works because options_ is declared, and so initialised, before pixmaps_.
  StatusNotifier(NotificationIconOptions options, GDBusConnection* connection,
                 const std::vector<GdkPixbuf*>& pictures)
      : options_(std::move(options)),
        connection_(connection),
        pictures_(pictures),
        pixmaps_(g_variant_ref_sink(pixmaps(pictures, options_.state))) {
    for (const auto& e : options_.menu) entries_.push_back(Entry{e.enabled, e.checked});
    // Separators take the numbers after the entries', so that an entry's
    // number is its place in the panel's list whatever the lines around it.
    int separator = static_cast<int>(options_.menu.size());
    // With three entries and a separator before the second, the count starts at 3 and order_
    // becomes 1, 4, 2, 3: entries keep 1 to 3 and the separator is 4. Numbers therefore run
    // without gaps from 1 to order_.size(), which known() relies on. A separator asked for before
    // the first entry is dropped, as it would divide nothing.
    for (std::size_t i = 0; i < options_.menu.size(); ++i) {
      if (options_.menu[i].separator_before && i > 0) order_.push_back(++separator);
      order_.push_back(static_cast<int>(i) + 1);
    }
    // The process number makes the name unique on the bus, for example
    // org.kde.StatusNotifierItem-4321-1 for process 4321. The last number is fixed, so the scheme
    // fits one live icon in a process.
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    cancellable_ = g_cancellable_new();
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // The null in third place is the property setter: both interfaces are read-only over the bus,
    // and changes come from the launcher's side alone.
    static const GDBusInterfaceVTable item_vtable = {on_item_call, on_item_property, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable = {on_menu_call, on_menu_property, nullptr, {}};
    // Both objects are exported before the name is asked for, so a tray that learns the name finds
    // the item and its menu already answering.
    item_id_ = g_dbus_connection_register_object(connection_, kItemPath,
                                                 g_dbus_node_info_lookup_interface(node_, kItemInterface),
                                                 &item_vtable, this, nullptr, nullptr);
    menu_id_ = g_dbus_connection_register_object(connection_, kMenuPath,
                                                 g_dbus_node_info_lookup_interface(node_, kMenuInterface),
                                                 &menu_vtable, this, nullptr, nullptr);
    // The name is ours once the bus says so; the watcher may come and go
    // (a desktop's panel restarting): each time it comes the item
    // registers again.
    own_id_ = g_bus_own_name_on_connection(connection_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                           on_name_acquired, on_name_lost, this, nullptr);
    watch_id_ = g_bus_watch_name_on_connection(connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               on_watcher_appeared, on_watcher_vanished, this, nullptr);
  }

  // Cancelling comes first because a registration call may still be waiting for its reply; its
  // callback then sees the cancellation and leaves without touching this object. Watching, owning
  // and the exported objects follow while the connection still exists, and the references go last.
  // Clicks still queued in the loop find alive_ expired and do nothing.
  ~StatusNotifier() override {
    g_cancellable_cancel(cancellable_);
    g_bus_unwatch_name(watch_id_);
    g_bus_unown_name(own_id_);
    g_dbus_connection_unregister_object(connection_, item_id_);
    g_dbus_connection_unregister_object(connection_, menu_id_);
    // The watcher sees the connection go, and with it the item.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_object_unref(cancellable_);
    g_dbus_node_info_unref(node_);
    g_variant_unref(pixmaps_);
  }
  StatusNotifier(const StatusNotifier&) = delete;
  StatusNotifier& operator=(const StatusNotifier&) = delete;

  // False right after construction even on a desktop with a tray: it turns true only when the loop
  // has run and the watcher has accepted the item, and false again when the watcher goes.
  bool shown() const noexcept override { return registered_; }

  // The signal carries no text; it only tells a tray to read the ToolTip property again, so the
  // new text must be stored before it is sent. An unchanged text sends nothing.
  void set_tooltip(const std::string& text) noexcept override {
    if (text == options_.tooltip) return;
    options_.tooltip = text;
    emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
  }

  void set_state(IconState state) noexcept override {
    if (state == options_.state) return;
    options_.state = state;
    // The new set is drawn and sunk before the old one is released, so pixmaps_ points at a live
    // variant throughout. A GDBus reply that still holds the old one keeps its own reference.
    GVariant* drawn = g_variant_ref_sink(pixmaps(pictures_, state));
    g_variant_unref(std::exchange(pixmaps_, drawn));
    emit(kItemPath, kItemInterface, "NewIcon", nullptr);
    // Sent whether or not the icon is themed: a tray that draws the icon by name sees the state
    // only in the overlay, while one that uses the pictures sees it in them.
    emit(kItemPath, kItemInterface, "NewOverlayIcon", nullptr);
  }

  // Does nothing for an item that is not in the menu or already has this setting. That silence
  // matters when the menu opens: menu_opening may set entries freely, and revision_ moves only if
  // something really changed.
  void set_item_enabled(IconItem item, bool enabled) noexcept override {
    const int id = id_of(item);
    if (id == 0 || entries_[id - 1].enabled == enabled) return;
    entries_[id - 1].enabled = enabled;
    changed(id, "enabled", g_variant_new_boolean(enabled));
  }

  // An entry made without a check state cannot gain one here, since its toggle properties were
  // left out of the layout; the call is then ignored.
  void set_item_checked(IconItem item, bool checked) noexcept override {
    const int id = id_of(item);
    if (id == 0 || !entries_[id - 1].checked || *entries_[id - 1].checked == checked) return;
    entries_[id - 1].checked = checked;
    changed(id, "toggle-state", g_variant_new_int32(checked ? 1 : 0));
  }

 private:
  // The changing part of a menu entry, at the same index as its fixed part in options_.menu. An
  // empty `checked` means an entry that takes no tick, as opposed to one that is unticked.
  struct Entry {
    bool enabled;
    std::optional<bool> checked;
  };

  // A click is answered at once and its handler runs afterwards from the
  // loop: a handler may show a box for as long as the user likes, and the
  // tray waits for no one.
  struct Posted {
    // Held weakly, so that a queued click does not keep the icon's token alive and can tell when
    // the icon has gone.
    std::weak_ptr<int> alive;
    std::function<void()> fn;
  };
  void post(const std::function<void()>& fn) {
    if (!fn) return;
    // The queued record owns a copy of the handler, so a handler that destroys the icon does not
    // destroy the function it is running in. The source runs once, and GLib frees the record
    // through the last argument. Default priority, higher than that of idle work, keeps clicks
    // from waiting behind redrawing.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Posted*>(data);
          if (!p->alive.expired()) call_guarded(p->fn);
          return G_SOURCE_REMOVE;
        },
        new Posted{alive_, fn}, [](gpointer data) { delete static_cast<Posted*>(data); });
  }

  // Entries are numbered from 1 in the menu's order; 0 is the menu itself.
  int id_of(IconItem item) const {
    // If an item stands in the menu twice the first place wins, so the setters reach only that
    // one.
    for (std::size_t i = 0; i < options_.menu.size(); ++i)
      if (options_.menu[i].item == item) return static_cast<int>(i) + 1;
    return 0;
  }
  // Entries pass both tests, separators and the menu itself only the second. With three entries
  // and one separator, 3 is an entry, 4 is known but no entry, and 5 is unknown. Code that indexes
  // entries_ or options_.menu with id - 1 needs the first test or a nonzero result of id_of.
  bool is_entry(int id) const { return id >= 1 && id <= static_cast<int>(options_.menu.size()); }
  bool known(int id) const { return id >= 0 && id <= static_cast<int>(order_.size()); }

  // Broadcast, as no destination is named. A floating `args` is taken over by the call, null
  // stands for a signal without arguments, and a failure to send is ignored.
  void emit(const char* path, const char* interface, const char* signal, GVariant* args) {
    g_dbus_connection_emit_signal(connection_, nullptr, path, interface, signal, args, nullptr);
  }

  // One property of one entry changed: hosts that follow the properties
  // and those that read the whole layout again both see it.
  void changed(int id, const char* name, GVariant* value) {
    // Raised before either signal, so that LayoutUpdated carries the new number and a handler of
    // AboutToShow can see that something changed. The floating `value` is taken over by the
    // builder below.
    ++revision_;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", name, value);
    GVariantBuilder updated;
    g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
    g_variant_builder_add(&updated, "(i@a{sv})", id, g_variant_builder_end(&props));
    emit(kMenuPath, kMenuInterface, "ItemsPropertiesUpdated",
         g_variant_new("(@a(ia{sv})@a(ias))", g_variant_builder_end(&updated),
                       g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)));
    emit(kMenuPath, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", revision_, 0));
  }

  // A missing or empty list of names asks for everything.
  static bool wanted(GVariant* names, const char* name) {
    if (!names || g_variant_n_children(names) == 0) return true;
    // Only the array is allocated; the strings still belong to `names`, so a plain g_free is
    // enough.
    const gchar** list = g_variant_get_strv(names, nullptr);
    bool found = false;
    for (const gchar** n = list; *n && !found; ++n) found = g_str_equal(*n, name);
    g_free(list);
    return found;
  }

  // Callers pass only numbers that known() accepts or that come from order_, so a number that is
  // neither 0 nor an entry must be a separator. The result is floating.
  GVariant* properties(int id, GVariant* names) const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    // Values arrive floating. The builder takes over one it is given; one that was not asked for
    // has to be sunk and released here, or it would leak.
    const auto add = [&](const char* name, GVariant* value) {
      if (wanted(names, name))
        g_variant_builder_add(&b, "{sv}", name, value);
      else
        g_variant_unref(g_variant_ref_sink(value));
    };
    if (id == 0) {
      add("children-display", g_variant_new_string("submenu"));
    } else if (!is_entry(id)) {
      add("type", g_variant_new_string("separator"));
      add("visible", g_variant_new_boolean(TRUE));
    } else {
      // The label comes from the options, but enabled and checked come from entries_: the copies
      // in the options are only the starting values and the setters do not update them.
      const IconMenuEntry& e = options_.menu[id - 1];
      const Entry& state = entries_[id - 1];
      add("type", g_variant_new_string("standard"));
      add("label", g_variant_new_string(menu_label(e.label).c_str()));
      add("enabled", g_variant_new_boolean(state.enabled));
      add("visible", g_variant_new_boolean(TRUE));
      if (state.checked) {
        add("toggle-type", g_variant_new_string("checkmark"));
        add("toggle-state", g_variant_new_int32(*state.checked ? 1 : 0));
      }
    }
    return g_variant_builder_end(&b);
  }

  // `depth`: how many levels below `id` to give, every level when below
  // zero. The menu has one level; any caller on the bus may send any
  // number, so it is brought into that range before anything counts down.
  GVariant* layout(int id, int depth, GVariant* names) const {
    // A request for depth -1 or 50 becomes 1, and 0 stays 0. The menu asked with depth 1 gives its
    // children, each built with depth 0, so the recursion ends after one step. An entry or
    // separator has an empty list of children at any depth.
    depth = depth < 0 ? 1 : std::min(depth, 1);
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && depth > 0)
      for (int child : order_) g_variant_builder_add(&children, "v", layout(child, 0, names));
    return g_variant_new("(i@a{sv}@av)", id, properties(id, names), g_variant_builder_end(&children));
  }

  // A click on an entry, or the menu opening (some trays say so with an
  // event instead of AboutToShow).
  bool event(int id, const char* what) {
    // Returns whether the number exists, not whether anything ran: a click on a disabled entry or
    // a separator is accepted and ignored. The enabled test is made here because a tray may send a
    // click from an older copy of the menu.
    if (!known(id)) return false;
    if (id == 0) {
      // Runs at once, unlike a click, since the menu is about to be seen and its entries should be
      // brought up to date now.
      if (g_str_equal(what, "opened")) call_guarded(options_.menu_opening);
      return true;
    }
    if (is_entry(id) && g_str_equal(what, "clicked") && entries_[id - 1].enabled) post(options_.menu[id - 1].handler);
    return true;
  }

  // Activate alone has an effect; the other methods get the same empty reply, so a tray that calls
  // them sees no error. Posting only queues the handler, so the reply goes out before it runs.
  void item_call(const gchar* method, GDBusMethodInvocation* invocation) {
    if (g_str_equal(method, "Activate")) post(options_.activate);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Gives GDBus a value it takes over: a fresh floating one, or for the stored pixmaps an added
  // reference, without which the icon would lose its own. Null means an unknown name and becomes
  // an error in on_item_property.
  GVariant* item_property(const gchar* name) const {
    if (g_str_equal(name, "Category")) return g_variant_new_string("ApplicationStatus");
    if (g_str_equal(name, "Id")) return g_variant_new_string(kItemId);
    if (g_str_equal(name, "Title")) return g_variant_new_string(options_.title.c_str());
    if (g_str_equal(name, "Status")) return g_variant_new_string("Active");
    if (g_str_equal(name, "WindowId")) return g_variant_new_int32(0);
    if (g_str_equal(name, "IconPixmap")) return g_variant_ref(pixmaps_);
    // Must stand before the general IconName branch below, which would otherwise answer first with
    // an empty or a stock name.
    if (g_str_equal(name, "IconName") && themed_icon_) return g_variant_new_string("zorel");
    // A tray that shows the themed icon by its name leaves the pictures
    // aside, the state's mark with them: it gets the mark as an overlay.
    if (g_str_equal(name, "OverlayIconPixmap"))
      return themed_icon_ ? pixmaps(pictures_, options_.state, /*mark_only=*/true)
                          : g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    if (g_str_equal(name, "IconName") || g_str_equal(name, "OverlayIconName") ||
        g_str_equal(name, "AttentionIconName"))
      // Without a picture of its own the tray shows the usual one.
      return g_variant_new_string(g_variant_n_children(pixmaps_) ? "" : "application-x-executable");
    if (g_str_equal(name, "ToolTip"))
      return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           options_.tooltip.c_str(), "");
    if (g_str_equal(name, "ItemIsMenu")) return g_variant_new_boolean(FALSE);
    if (g_str_equal(name, "Menu")) return g_variant_new_object_path(kMenuPath);
    return nullptr;
  }

  // A branch must answer the invocation exactly once, and answering gives it up: strings and
  // arrays that point into `args` may not be used afterwards.
  void menu_call(const gchar* method, GVariant* args, GDBusMethodInvocation* invocation) {
    if (g_str_equal(method, "GetLayout")) {
      gint32 parent = 0, depth = 0;
      GVariant* names = nullptr;
      g_variant_get(args, "(ii@as)", &parent, &depth, &names);
      if (!known(parent)) {
        g_variant_unref(names);
        return no_such_item(invocation);
      }
      // `tree` is floating and taken over by the reply. The revision sent with it is the one a
      // host compares with later LayoutUpdated signals.
      GVariant* tree = layout(parent, depth, names);
      g_variant_unref(names);
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", revision_, tree));
    }
    if (g_str_equal(method, "GetGroupProperties")) {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(args, "(@ai@as)", &ids, &names);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      gsize n = 0;
      // The array points into `ids`, which is therefore released only after the loop. Unknown
      // numbers are left out of the answer and do not fail the whole call.
      const gint32* list = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &n, sizeof(gint32)));
      for (gsize i = 0; i < n; ++i)
        if (known(list[i])) g_variant_builder_add(&out, "(i@a{sv})", list[i], properties(list[i], names));
      g_variant_unref(ids);
      g_variant_unref(names);
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
    }
    if (g_str_equal(method, "GetProperty")) {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(args, "(i&s)", &id, &name);
      if (!known(id)) return no_such_item(invocation);
      // Builds all the properties and picks one, so that this answer cannot differ from the one in
      // the layout. A property the entry lacks, such as toggle-state on one that takes no tick,
      // gives the error below.
      GVariant* props = properties(id, nullptr);
      GVariant* value = g_variant_lookup_value(props, name, nullptr);
      g_variant_unref(g_variant_ref_sink(props));
      if (!value)
        return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                          "no such property");
      // The lookup returned a full reference and the reply takes another, so ours is released.
      GVariant* reply = g_variant_new("(v)", value);
      g_variant_unref(value);
      return g_dbus_method_invocation_return_value(invocation, reply);
    }
    if (g_str_equal(method, "Event")) {
      gint32 id = 0;
      const gchar* what = nullptr;
      GVariant* data = nullptr;
      guint32 timestamp = 0;
      g_variant_get(args, "(i&s@vu)", &id, &what, &data, &timestamp);
      g_variant_unref(data);
      // Answered before anything runs, as a handler may take its time.
      const std::string event_id = what;
      g_dbus_method_invocation_return_value(invocation, nullptr);
      event(id, event_id.c_str());
      return;
    }
    if (g_str_equal(method, "EventGroup")) {
      GVariantIter* iter = nullptr;
      g_variant_get(args, "(a(isvu))", &iter);
      // Names are copied out first because the reply below ends the life of the arguments they
      // point into. The unknown numbers are gathered before the reply and the events run after it,
      // so a slow menu_opening does not hold up the tray.
      std::vector<std::pair<gint32, std::string>> events;
      gint32 id = 0;
      const gchar* what = nullptr;
      GVariant* data = nullptr;
      guint32 timestamp = 0;
      while (g_variant_iter_next(iter, "(i&s@vu)", &id, &what, &data, &timestamp)) {
        events.emplace_back(id, what);
        g_variant_unref(data);
      }
      g_variant_iter_free(iter);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      for (const auto& [eid, ewhat] : events)
        if (!known(eid)) g_variant_builder_add(&errors, "i", eid);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
      for (const auto& [eid, ewhat] : events) event(eid, ewhat.c_str());
      return;
    }
    if (g_str_equal(method, "AboutToShow")) {
      gint32 id = 0;
      g_variant_get(args, "(i)", &id);
      if (!known(id)) return no_such_item(invocation);
      // Here the handler runs before the reply, because the reply must say whether it changed
      // anything. If the revision is 5 and menu_opening disables one entry, it becomes 6 and the
      // answer is true; if the entries already stood right it stays 5 and the answer is false.
      const guint before = revision_;
      if (id == 0) call_guarded(options_.menu_opening);
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", revision_ != before));
    }
    if (g_str_equal(method, "AboutToShowGroup")) {
      GVariant* ids = nullptr;
      g_variant_get(args, "(@ai)", &ids);
      gsize n = 0;
      const gint32* list = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &n, sizeof(gint32)));
      GVariantBuilder updates, errors;
      g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      // Remembered as a flag so that menu_opening runs once even if the menu's number appears
      // several times in the list. Only the menu itself is ever reported as needing an update,
      // since its layout covers the entries.
      bool opening = false;
      for (gsize i = 0; i < n; ++i) {
        if (!known(list[i])) g_variant_builder_add(&errors, "i", list[i]);
        if (list[i] == 0) opening = true;
      }
      g_variant_unref(ids);
      const guint before = revision_;
      if (opening) call_guarded(options_.menu_opening);
      if (revision_ != before) g_variant_builder_add(&updates, "i", 0);
      return g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai@ai)", g_variant_builder_end(&updates), g_variant_builder_end(&errors)));
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "unknown method");
  }

  GVariant* menu_property(const gchar* name) const {
    if (g_str_equal(name, "Version")) return g_variant_new_uint32(3);
    if (g_str_equal(name, "TextDirection")) return g_variant_new_string("ltr");
    if (g_str_equal(name, "Status")) return g_variant_new_string("normal");
    if (g_str_equal(name, "IconThemePath")) return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }

  static void no_such_item(GDBusMethodInvocation* invocation) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                               "no such menu item");
  }

  // Called from both callbacks, name acquired and watcher appeared, as they may come in either
  // order; the first finds the other condition unmet and returns. The name must be held first
  // because it is what the watcher is given to find the item by.
  void try_register() {
    if (!name_owned_ || !watcher_) return;
    g_dbus_connection_call(connection_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           cancellable_, on_registered, this);
  }

  static void on_registered(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // On cancellation `self` may already be destroyed, so nothing may touch it until that case has
    // been ruled out below.
    if (reply) g_variant_unref(reply);
    // Cancelled: the icon is already gone.
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      return;
    }
    static_cast<StatusNotifier*>(self)->registered_ = reply != nullptr;
    if (error) g_error_free(error);
  }

  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self) {
    auto* me = static_cast<StatusNotifier*>(self);
    me->name_owned_ = true;
    me->try_register();
  }
  static void on_name_lost(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<StatusNotifier*>(self)->name_owned_ = false;
  }
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
    auto* me = static_cast<StatusNotifier*>(self);
    me->watcher_ = true;
    me->try_register();
  }
  // Clearing both flags makes shown() false at once; when a watcher appears again,
  // on_watcher_appeared registers the item anew under the same name.
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
    auto* me = static_cast<StatusNotifier*>(self);
    me->watcher_ = false;
    me->registered_ = false;
  }

  static void on_item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<StatusNotifier*>(self)->item_call(method, invocation);
  }
  static GVariant* on_item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* name, GError** error, gpointer self) {
    // GDBus expects either a value or an error set, so a null from the lookup is turned into an
    // error here.
    GVariant* value = static_cast<StatusNotifier*>(self)->item_property(name);
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no such property");
    return value;
  }
  static void on_menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* args, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<StatusNotifier*>(self)->menu_call(method, args, invocation);
  }
  static GVariant* on_menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* name, GError** error, gpointer self) {
    GVariant* value = static_cast<StatusNotifier*>(self)->menu_property(name);
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no such property");
    return value;
  }

  NotificationIconOptions options_;
  std::vector<Entry> entries_;
  // The menu's children in their order: entries and separators by number.
  std::vector<int> order_;
  // Owned, together with pixmaps_, the cancellable and node_; the destructor releases them.
  GDBusConnection* connection_;
  // The product's pictures, which the state's mark is drawn over.
  std::vector<GdkPixbuf*> pictures_;
  GVariant* pixmaps_;
  // Looked up once when the icon is made, so IconName and the overlay agree for its whole life
  // even if the theme's file comes or goes meanwhile.
  const bool themed_icon_ = theme_has_product_icon();
  std::string bus_name_;
  GCancellable* cancellable_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint item_id_ = 0, menu_id_ = 0, own_id_ = 0, watch_id_ = 0;
  // Starts at 1 and grows by one with each change to an entry; changes of tooltip or state leave
  // it alone, as they do not touch the menu.
  guint revision_ = 1;
  bool name_owned_ = false, watcher_ = false, registered_ = false;
  // Clicks posted to the loop run only while the icon lives.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace

// Null means no icon can be made, for want of a bus or because connecting or construction failed.
// A returned icon is not necessarily visible yet: shown() tells that later, once the loop has run.
// Connecting blocks the calling thread.
std::unique_ptr<NotificationIcon> make_status_notifier(NotificationIconOptions options,
                                                      const std::vector<GdkPixbuf*>& pictures) {
  if (!session_bus_exists()) return nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return nullptr;
  // A connection of its own: closing it takes the item off the bus at once,
  // whatever else in the process uses the session bus.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  if (!connection) return nullptr;
  // Losing the bus must cost only the icon, not end the process.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  try {
    return std::make_unique<StatusNotifier>(std::move(options), connection, pictures);
  } catch (...) {
    // When the constructor throws, the destructor does not run, so the connection's reference is
    // still held here and has to be released.
    g_object_unref(connection);
    return nullptr;
  }
}

}  // namespace zorel::gui::gtk

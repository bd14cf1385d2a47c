/*
 * Starts a private dbus-daemon and plays the tray's watcher on it, so that a test can inspect a
 * notification icon and its menu over a real bus. SessionBus spawns the daemon, reads its address
 * from a pipe and ends it on destruction. StandInWatcher connects to a bus address, exports the
 * watcher object, claims its name, and then serves incoming registrations on a thread of its own.
 * The test's own queries run on the caller's thread through call(), and the list of registrations,
 * shared by both threads, is guarded by mutex_. The bus has to outlive the watcher's use of it,
 * and ready() tells whether the name was obtained.
 */
#include "support/session_bus.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/deadline.h"
#include "support/eventually.h"

extern char** environ;

namespace zorel::test_support {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
// GIO dispatches only the methods and properties described here to the vtable below, so a new one
// needs an entry in this text as well as a branch in the handler.
constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)xml";

}  // namespace

SessionBus::SessionBus() {
  int out[2];
  // Close-on-exec keeps the daemon from inheriting either pipe end under its own number; the
  // adddup2 action below leaves it just the copy on its standard output.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    missing_ = "pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // The argument strings are named objects because argv needs writable char pointers that stay
  // valid until the spawn returns.
  std::string program = "dbus-daemon", session = "--session", nofork = "--nofork", nopid = "--nopidfile",
              print = "--print-address=1";
  char* argv[] = {program.data(), session.data(), nofork.data(), nopid.data(), print.data(), nullptr};
  // posix_spawnp reports failure through its return value and may leave pid_ unspecified, so pid_
  // is set back to -1, which the destructor reads as nothing to end.
  if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (pid_ <= 0) {
    ::close(out[0]);
    missing_ = "dbus-daemon";
    return;
  }
  // Its first line is the address, once it listens.
  std::string line;
  const platform::Deadline deadline(std::chrono::seconds(10));
  while (line.find('\n') == std::string::npos && !deadline.passed()) {
    pollfd p{out[0], POLLIN, 0};
    // Waiting in slices of 100 ms lets the loop look at the deadline again even when the daemon
    // stays silent.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    // A read of 0 means the daemon has closed its output, usually by exiting. This shows only
    // because the parent closed its own copy of the write end above.
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const auto end = line.find('\n');
  // pid_ stays set here, so the destructor still ends a daemon that started but gave no full line
  // in time.
  if (end == std::string::npos) {
    missing_ = "the address of dbus-daemon";
    return;
  }
  address_ = line.substr(0, end);
}

SessionBus::~SessionBus() {
  // This guard matters beyond skipping work: kill() with a pid of -1 would signal every process
  // the test may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status;
  // waitpid both detects the exit and reaps the child. After two seconds without an exit, SIGKILL
  // follows, and the blocking waitpid then collects the child so that no zombie is left.
  if (!eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(2))) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
}

StandInWatcher::StandInWatcher(const std::string& address) {
  // Opens a connection of its own instead of GIO's shared one; the message bus flag makes GIO
  // perform the Hello handshake that gives it a unique name. On failure every pointer member stays
  // null, so ready() is false and the destructor has nothing to release.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!connection) return;
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  // The watcher answers on a loop of its own, so the test can wait and
  // call the item meanwhile.
  context_ = g_main_context_new();
  // GIO delivers an object's calls to the context that is the thread's default at registration.
  // Without this push they would go to the constructing thread's context, which nobody may be
  // running while the test waits.
  g_main_context_push_thread_default(context_);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* args,
         GDBusMethodInvocation* invocation, gpointer self) {
        // Runs on thread_, hence the lock. The service string is borrowed from args and is copied
        // into the list before the handler returns.
        if (g_str_equal(method, "RegisterStatusNotifierItem")) {
          const gchar* service = nullptr;
          g_variant_get(args, "(&s)", &service);
          auto* me = static_cast<StandInWatcher*>(self);
          std::lock_guard lock(me->mutex_);
          me->registrations_.emplace_back(service);
        }
        // Both methods declare no output, so a null value, sent as an empty tuple, answers either
        // of them.
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
         gpointer) -> GVariant* {
        if (g_str_equal(name, "IsStatusNotifierHostRegistered")) return g_variant_new_boolean(TRUE);
        if (g_str_equal(name, "ProtocolVersion")) return g_variant_new_int32(0);
        // The remaining property is the list of items, which reads as an empty string array; what
        // has registered is kept in registrations_ alone.
        return g_variant_new_strv(nullptr, 0);
      },
      nullptr,
      {}};
  // The object is exported before the name is requested, so whoever sees the name appear finds an
  // object behind it. Calls that arrive before the loop starts wait in context_.
  object_id_ = g_dbus_connection_register_object(connection, "/StatusNotifierWatcher",
                                                 g_dbus_node_info_lookup_interface(node, kWatcherName), &vtable,
                                                 this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  g_main_context_pop_thread_default(context_);
  GVariant* owned = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", kWatcherName, 4u /* do not queue */),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // Stays 0 when the request itself fails, which the test for 1 below rejects just like a reply of
  // 3, the name already having another owner.
  guint32 reply = 0;
  if (owned) {
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
  }
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  // 1: the primary owner.
  if (object_id_ && reply == 1) connection_ = connection;
  // Kept even when the name was not obtained, so that the destructor can close the connection
  // while connection_ stays null and call() refuses to work.
  owned_connection_ = connection;
}

StandInWatcher::~StandInWatcher() {
  if (loop_) {
    // The thread uses loop_ and context_ and its handlers write to this object, so it is joined
    // before any of these are released.
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
  }
  if (owned_connection_) {
    if (object_id_) g_dbus_connection_unregister_object(owned_connection_, object_id_);
    g_dbus_connection_close_sync(owned_connection_, nullptr, nullptr);
    g_object_unref(owned_connection_);
  }
  if (context_) g_main_context_unref(context_);
}

std::vector<std::string> StandInWatcher::registrations() {
  std::lock_guard lock(mutex_);
  return registrations_;
}

// Makes one blocking call with a limit of five seconds. Null stands for a watcher that is not
// ready, an error reply, a timeout or a reply of another type than reply_type; otherwise the
// caller owns the result and must unref it.
GVariant* StandInWatcher::call(const std::string& service, const char* path, const char* interface,
                               const char* method, GVariant* args, const char* reply_type) {
  if (!connection_) return nullptr;
  return g_dbus_connection_call_sync(connection_, service.c_str(), path, interface, method, args,
                                     G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

// False also covers a question that could not be asked, so it does not prove by itself that the
// name is free.
bool StandInWatcher::has_owner(const std::string& name) {
  GVariant* r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                     g_variant_new("(s)", name.c_str()), "(b)");
  if (!r) return false;
  gboolean owned = FALSE;
  g_variant_get(r, "(b)", &owned);
  g_variant_unref(r);
  return owned;
}

std::map<std::string, std::string> StandInWatcher::item_properties(const std::string& service) {
  std::map<std::string, std::string> out;
  GVariant* r = call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                     g_variant_new("(s)", "org.kde.StatusNotifierItem"), "(a{sv})");
  if (!r) return out;
  GVariant* all = g_variant_get_child_value(r, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, all);
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The key is borrowed from the dictionary, while each value is a new reference that is released
  // at the end of the pass.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    std::string text;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
      text = g_variant_get_string(value, nullptr);
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
      text = g_variant_get_boolean(value) ? "true" : "false";
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
      text = std::to_string(g_variant_get_int32(value));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE("a(iiay)"))) {
      GVariantIter pictures;
      g_variant_iter_init(&pictures, value);
      gint32 w = 0, h = 0;
      GVariant* bytes = nullptr;
      while (g_variant_iter_next(&pictures, "(ii@ay)", &w, &h, &bytes)) {
        if (!text.empty()) text += " ";
        // The array's child count is its length in bytes: pictures of 16 and 32 pixels a side at
        // four bytes a pixel give "16x16:1024 32x32:4096".
        text += std::to_string(w) + "x" + std::to_string(h) + ":" + std::to_string(g_variant_n_children(bytes));
        g_variant_unref(bytes);
      }
    } else {
      gchar* printed = g_variant_print(value, FALSE);
      text = printed;
      g_free(printed);
    }
    out[key] = text;
    g_variant_unref(value);
  }
  g_variant_unref(all);
  g_variant_unref(r);
  return out;
}

std::optional<std::string> StandInWatcher::tooltip_title(const std::string& service) {
  GVariant* r = call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"), "(v)");
  if (!r) return std::nullopt;
  GVariant* boxed = g_variant_get_child_value(r, 0);
  GVariant* tip = g_variant_get_variant(boxed);
  std::optional<std::string> title;
  // The title is the third field, after the icon name and the pictures. A tooltip of another shape
  // gives nothing, while an empty title gives an empty string.
  if (g_variant_is_of_type(tip, G_VARIANT_TYPE("(sa(iiay)ss)"))) {
    const gchar* t = nullptr;
    g_variant_get_child(tip, 2, "&s", &t);
    title = t;
  }
  g_variant_unref(tip);
  g_variant_unref(boxed);
  g_variant_unref(r);
  return title;
}

// Returns the direct children of the root entry, whose id is 0. A greater depth changes what is
// asked of the item, but nested entries are not copied out.
std::vector<MenuEntry> StandInWatcher::menu(const std::string& service, int depth) {
  std::vector<MenuEntry> out;
  GVariant* r = call(service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                     g_variant_new("(ii@as)", 0, depth, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  if (!r) return out;
  GVariant* root = g_variant_get_child_value(r, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // The children travel as an array of variants, so each one is unwrapped before its id and
    // properties can be read.
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry e;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &e.id);
    props = g_variant_get_child_value(child, 1);
    const gchar* s = nullptr;
    // A lookup fails when the property is absent or has another type, and the entry then keeps its
    // default: an empty type, enabled, or a toggle state of -1.
    if (g_variant_lookup(props, "type", "&s", &s)) e.type = s;
    if (g_variant_lookup(props, "label", "&s", &s)) e.label = s;
    gboolean enabled = TRUE;
    if (g_variant_lookup(props, "enabled", "b", &enabled)) e.enabled = enabled;
    if (g_variant_lookup(props, "toggle-type", "&s", &s)) e.toggle_type = s;
    gint32 state = -1;
    if (g_variant_lookup(props, "toggle-state", "i", &state)) e.toggle_state = state;
    out.push_back(e);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(r);
  return out;
}

std::string StandInWatcher::icon_pixel(const std::string& service, int size, int x, int y, const char* property) {
  GVariant* r = call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), "(v)");
  if (!r) return {};
  GVariant* boxed = g_variant_get_child_value(r, 0);
  GVariant* value = g_variant_get_variant(boxed);
  std::string colour;
  GVariantIter pictures;
  g_variant_iter_init(&pictures, value);
  gint32 w = 0, h = 0;
  GVariant* bytes = nullptr;
  while (g_variant_iter_next(&pictures, "(ii@ay)", &w, &h, &bytes)) {
    gsize n = 0;
    const auto* argb = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &n, 1));
    // Rows follow each other without padding, four bytes a pixel: x = 3, y = 2 in a picture 16
    // wide starts at (2 * 16 + 3) * 4 = 140.
    const gsize at = (static_cast<gsize>(y) * w + x) * 4;
    if (w == size && h == size && at + 4 <= n) {
      char text[10];
      // The bytes of a pixel are alpha, red, green and blue, so the colour starts at the second
      // one and the alpha is left out.
      std::snprintf(text, sizeof text, "#%02x%02x%02x", argb[at + 1], argb[at + 2], argb[at + 3]);
      colour = text;
    }
    g_variant_unref(bytes);
  }
  g_variant_unref(value);
  g_variant_unref(boxed);
  g_variant_unref(r);
  return colour;
}

// True means that the item answered the call, not that the entry's action has taken effect.
bool StandInWatcher::click(const std::string& service, int id) {
  GVariant* r = call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                     g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), "()");
  if (!r) return false;
  g_variant_unref(r);
  return true;
}

}  // namespace zorel::test_support

// A private D-Bus session bus for the tests of the notification icon, with
// a stand-in for the desktop's tray: the StatusNotifierWatcher that items
// register with. The tests read the item and its menu over this bus as a
// tray does.
#ifndef ZOREL_TESTS_SUPPORT_SESSION_BUS_H_
#define ZOREL_TESTS_SUPPORT_SESSION_BUS_H_

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;

namespace zorel::test_support {

/// A dbus-daemon of its own (dbus-daemon --session), ended with the object.
class SessionBus {
 public:
  SessionBus();
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  /// Empty when it runs; else what kept it from starting.
  const std::string& missing() const { return missing_; }
  /// What DBUS_SESSION_BUS_ADDRESS says to reach it.
  const std::string& address() const { return address_; }

 private:
  std::string missing_, address_;
  pid_t pid_ = -1;
};

/// One entry of an item's menu as GetLayout gives it.
struct MenuEntry {
  int id = 0;
  /// "standard" or "separator".
  std::string type;
  std::string label;
  bool enabled = true;
  std::string toggle_type;
  int toggle_state = -1;
};

/// The tray's part: owns org.kde.StatusNotifierWatcher on the bus and
/// records every item that registers; the test's calls to the item go
/// through the same connection.
class StandInWatcher {
 public:
  explicit StandInWatcher(const std::string& address);
  ~StandInWatcher();
  StandInWatcher(const StandInWatcher&) = delete;
  StandInWatcher& operator=(const StandInWatcher&) = delete;

  bool ready() const { return connection_ != nullptr; }

  /// Every RegisterStatusNotifierItem so far: the service named.
  std::vector<std::string> registrations();

  /// Whether a name has an owner on the bus.
  bool has_owner(const std::string& name);
  /// The item's properties (org.kde.StatusNotifierItem), as text for
  /// strings and object paths, "true"/"false", numbers, and for IconPixmap
  /// "WxH:bytes" per picture; empty when they cannot be read.
  std::map<std::string, std::string> item_properties(const std::string& service);
  /// The colour ("#rrggbb") at (x, y) of the icon's picture of this size
  /// (or the overlay's, by its property's name); empty when there is none.
  std::string icon_pixel(const std::string& service, int size, int x, int y, const char* property = "IconPixmap");
  /// The ToolTip's title.
  std::optional<std::string> tooltip_title(const std::string& service);
  /// The menu's entries, separators included, in order, asked with this
  /// recursion depth (-1: all); empty when it cannot be read.
  std::vector<MenuEntry> menu(const std::string& service, int depth = -1);
  /// Sends the "clicked" event for the entry `id`; false when the call failed.
  bool click(const std::string& service, int id);

 private:
  GVariant* call(const std::string& service, const char* path, const char* interface, const char* method,
                 GVariant* args, const char* reply_type);

  // The connection once the watcher's name is ours; the one to close.
  GDBusConnection* connection_ = nullptr;
  GDBusConnection* owned_connection_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  unsigned object_id_ = 0;
  std::mutex mutex_;
  std::vector<std::string> registrations_;
};

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_SESSION_BUS_H_

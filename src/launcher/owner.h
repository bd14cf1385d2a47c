// Who owns a profile's organism, and how the profile's other launchers
// reach it.
//
// The owner is the launcher that supervises the organism: the console wait,
// the status window over its own child or over one it found, shown or
// hidden, and the presence a start in the background leaves on a desktop.
// It serves the profile's local channel (named from the identity folder, so
// every launcher of the profile finds it, wherever it was installed from);
// there is at most one, and the system takes the channel away with its
// process, however it ends. The others ask it instead of guessing from
// files and process ids:
//
//   "estado"   what runs: {"pid": owner, "organismo_pid": engine or null,
//              "puerto": port, "raiz": install root, "panel": bool}
//   "mostrar"  show the status window, raised and focused: {"mostrado": bool}
//   "detener"  stop the organism; answered once the engine has ended and its
//              port is silent: {"detenido": bool}
//
// Anything else gets {"error": ...}; a request too long or never finished
// is dropped.
#ifndef ZOREL_LAUNCHER_OWNER_H_
#define ZOREL_LAUNCHER_OWNER_H_

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorel {
namespace platform {
class ProcessHandle;
}

/// The name of the profile's channel: one per identity folder.
std::string owner_channel_name(const std::filesystem::path& id_dir);

struct OwnerStatus {
  int owner_pid = 0;
  std::optional<int> engine_pid;
  long long port = 0;
  std::string install_root;
  /// The owner has a status window to show now.
  bool panel = false;
  /// The owner will have one once its window is built (told to the owner
  /// itself only): a request to show it waits for the window meanwhile.
  bool panel_coming = false;
  /// Where the engine recorded that it serves, read afresh (told to the
  /// owner itself only): an engine whose port was taken, by another
  /// account's organism say, serves the next free one, and that is the
  /// port the owner tells and waits to fall silent, not `port`.
  std::function<std::optional<long long>()> recorded_port;
};

/// What the owner says of the profile's organism; nothing without an owner.
std::optional<OwnerStatus> ask_owner_status(const std::filesystem::path& id_dir);

/// Asks the owner to show its status window. True once an owner with a
/// window has shown it; false without an owner or when the owner has none.
bool ask_owner_to_show(const std::filesystem::path& id_dir);

enum class OwnerStop {
  no_owner,  // nobody answered: no launcher supervises the organism
  stopped,   // the owner stopped it: the engine ended, its port is silent
  failed,    // the owner answered, but the organism did not end in time
};

/// Asks the owner to stop the organism, and waits for the answer, and then
/// for the owner's own end, up to `within` in all.
/// `owner_process`, when given, receives the owner's process (held by its
/// handle) when the owner did not stop the organism, so that the caller can
/// wait for it once it has stopped the organism itself.
OwnerStop ask_owner_to_stop(const std::filesystem::path& id_dir, std::chrono::milliseconds within,
                            std::unique_ptr<platform::ProcessHandle>* owner_process = nullptr);

/// This launcher as the profile's owner, from taking the channel until it
/// gives it up (destruction).
class Owner {
 public:
  /// The channel taken; null when another launcher owns the profile (or no
  /// channel can be made here: the launcher then goes on as before, only
  /// unreachable). A stop asked through the channel interrupts the
  /// launcher's waits, as Ctrl+C does (`interrupt`).
  static std::unique_ptr<Owner> take(const std::filesystem::path& id_dir, OwnerStatus status,
                                     std::function<void()> interrupt = {});

  /// Gives up the channel. A stop asked of it gets its answer first (for a
  /// few seconds at most), so the asker hears the truth, not a closed line.
  ~Owner();
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  /// The status window's ways in, both callable from any thread: `show`
  /// raises it, `wake` has it look at once for an interrupt. Empty
  /// functions when the window goes (or will not come after all).
  void set_panel(std::function<void()> show, std::function<void()> wake);

  /// Whether a stop was asked through the channel.
  bool stop_asked() const;

  /// The organism has ended, or the owner no longer watches it: a stop
  /// waiting for an answer gets it now.
  void organism_ended();

  struct State;

 private:
  explicit Owner(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace zorel

#endif  // ZOREL_LAUNCHER_OWNER_H_

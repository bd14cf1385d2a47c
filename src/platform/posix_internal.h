// Shared between the POSIX siblings of the platform layer.
#ifndef ZOREL_PLATFORM_POSIX_INTERNAL_H_
#define ZOREL_PLATFORM_POSIX_INTERNAL_H_

#include <spawn.h>

#include <string>
#include <vector>

namespace zorel::platform::posix {

/// posix_spawn's file actions and attributes, each destroyed with its
/// object when its initialisation worked. `error` is what the
/// initialisation answered: 0, or the errno that keeps them from use.
struct SpawnFileActions {
  posix_spawn_file_actions_t actions;
  const int error = posix_spawn_file_actions_init(&actions);
  SpawnFileActions() = default;
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  ~SpawnFileActions() {
    if (error == 0) posix_spawn_file_actions_destroy(&actions);
  }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  const int error = posix_spawnattr_init(&attributes);
  SpawnAttributes() = default;
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (error == 0) posix_spawnattr_destroy(&attributes);
  }
};

/// A program to start detached from the launcher.
struct DetachedStart {
  /// The program first, then its arguments.
  std::vector<std::string> argv;
  /// Looks the program up in PATH, as a shell would.
  bool search_path = false;
  /// Standard input, output and error on /dev/null rather than the
  /// launcher's own.
  bool discard_output = false;
  /// Empty: the launcher's own.
  std::string working_dir;
};

/// Starts a program in a session of its own through a middle process that
/// ends at once, so that the program, adopted by init, is never a zombie of
/// ours. It gets the default reaction to the signals the launcher handles
/// or ignores itself (a browser must not inherit an ignored SIGPIPE), with
/// nothing blocked. Returns 0 once the program runs, else the errno of the
/// step that failed (the pipe, either fork, the change of folder, the exec).
int launch_detached(const DetachedStart& start);

/// The read end of the interrupt pipe: readable once an interrupt arrived;
/// -1 before install_interrupt_handler().
int interrupt_fd();

/// Puts /dev/null on standard streams that were closed at the start,
/// remembering that standard input was missing.
void fill_missing_std_streams();

}  // namespace zorel::platform::posix

#endif  // ZOREL_PLATFORM_POSIX_INTERNAL_H_

// One organism per profile, also when starts come close together.
#ifndef ZOREL_LAUNCHER_SINGLE_START_H_
#define ZOREL_LAUNCHER_SINGLE_START_H_

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/file.h"
#include "platform/process_handle.h"

namespace zorel {

/// How long a recorded organism counts as still starting: as long as the
/// browser opener waits for a fresh organism to answer.
inline constexpr std::chrono::seconds kStartingWindow{60};

/// The organism recorded in the pid file while it is still starting: it
/// runs, is the process the start record names, and started less than
/// `window` ago on the system's clock for process starts.
std::unique_ptr<platform::ProcessHandle> starting_organism(
    const std::filesystem::path& pid_path, std::chrono::seconds window = kStartingWindow);

struct RunningOrganism {
  /// Where an organism of this profile answers.
  std::optional<long long> port;
  /// The organism this start waited for ended before it answered: stopped
  /// (a `--stop` takes the start lock while it stops) or failed, which its
  /// own launcher reports. This start then launches nothing.
  bool ended_while_waiting = false;
};

/// Looks for an organism of this profile that answers, with `port`
/// preferred (an answer naming another profile's organism id does not
/// count). While none answers but the one in the identity folder's pid file
/// is still starting, it waits for that one instead of giving way to a
/// second organism on the same profile. When nothing is found, `start_lock`
/// is left holding the identity folder's start lock (when it could be had),
/// so that the caller launches and records its organism before the next
/// start or stop looks.
RunningOrganism find_running_organism(long long port, const std::filesystem::path& id_dir,
                                      std::optional<platform::FileLock>& start_lock);

}  // namespace zorel

#endif  // ZOREL_LAUNCHER_SINGLE_START_H_

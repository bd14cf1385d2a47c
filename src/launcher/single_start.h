// One organism per profile, also when starts come close together.
#ifndef ZOREL_LAUNCHER_SINGLE_START_H_
#define ZOREL_LAUNCHER_SINGLE_START_H_

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/file.h"

namespace zorel {

/// How long a recorded organism counts as still starting: as long as the
/// browser opener waits for a fresh organism to answer.
inline constexpr std::chrono::seconds kStartingWindow{60};

/// Whether the organism recorded in the pid file is still starting: its
/// process runs, was already running when the file was written, and
/// started less than `window` ago.
bool organism_starting(const std::filesystem::path& pid_path,
                       std::chrono::seconds window = kStartingWindow);

/// Looks for an organism that answers, with `port` preferred. While none
/// answers but the one in the identity folder's pid file is still
/// starting, it waits for that one instead of giving way to a second
/// organism on the same profile. When nothing is found, `start_lock` is
/// left holding the identity folder's start lock (when it could be had),
/// so that the caller launches and records its organism before the next
/// start looks.
std::optional<long long> find_running_organism(long long port, const std::filesystem::path& id_dir,
                                               std::optional<platform::FileLock>& start_lock);

}  // namespace zorel

#endif  // ZOREL_LAUNCHER_SINGLE_START_H_

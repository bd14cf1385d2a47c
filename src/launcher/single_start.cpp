#include "launcher/single_start.h"

#include "presence/probe.h"
#include "process/pid_file.h"
#include "profile/locations.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

// How often a start that waits for another's organism looks again whether
// it answers; its end wakes the wait at once.
constexpr std::chrono::milliseconds kStartingLook{500};

}  // namespace

std::unique_ptr<platform::ProcessHandle> starting_organism(const fs::path& pid_path, std::chrono::seconds window) {
  auto engine = recorded_engine(pid_path);
  if (engine && engine->age() < window) return engine;
  return nullptr;
}

RunningOrganism find_running_organism(long long port, const fs::path& id_dir,
                                      std::optional<platform::FileLock>& start_lock) {
  const fs::path lock_path = id_dir / START_LOCK_FILE_NAME;
  const fs::path pid_path = id_dir / PID_FILE_NAME;
  adopt_profile_organism_id();
  std::unique_ptr<platform::ProcessHandle> awaited;
  for (;;) {
    // A start that holds the lock finishes its search, launch and pid file
    // in well under this; a start that hangs there must not hold up every
    // later one.
    start_lock.emplace(lock_path, std::chrono::seconds(15));
    if (auto running = discover_running_port(port)) {
      start_lock.reset();
      return {.port = running};
    }
    auto starting = starting_organism(pid_path);
    if (!starting) {
      if (!awaited || !awaited->ended()) return {};
      start_lock.reset();
      return {.port = std::nullopt, .ended_while_waiting = true};
    }
    // An organism launched a moment ago does not answer yet: it is found
    // once it does, or it ends or outgrows its start and is given up.
    awaited = std::move(starting);
    start_lock.reset();
    awaited->wait(kStartingLook);
  }
}

}  // namespace zorel

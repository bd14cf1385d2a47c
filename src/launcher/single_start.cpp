#include "launcher/single_start.h"

#include <thread>

#include "presence/probe.h"
#include "process/pid_file.h"
#include "profile/locations.h"

namespace zorel {

namespace fs = std::filesystem;

bool organism_starting(const fs::path& pid_path, std::chrono::seconds window) {
  const auto started = recorded_running_since(pid_path);
  return started && fs::file_time_type::clock::now() - *started < window;
}

std::optional<long long> find_running_organism(long long port, const fs::path& id_dir,
                                               std::optional<platform::FileLock>& start_lock) {
  const fs::path lock_path = id_dir / START_LOCK_FILE_NAME;
  const fs::path pid_path = id_dir / PID_FILE_NAME;
  for (;;) {
    // A start that holds the lock finishes its search, launch and pid file
    // in well under this; a start that hangs there must not hold up every
    // later one.
    start_lock.emplace(lock_path, std::chrono::seconds(15));
    if (auto running = discover_running_port(port)) {
      start_lock.reset();
      return running;
    }
    if (!organism_starting(pid_path)) return std::nullopt;
    // An organism launched a moment ago does not answer yet: it is found
    // once it does, or it ends or outgrows its start and is given up.
    start_lock.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

}  // namespace zorel

// Finding the engine's pieces in the install root, preparing its
// environment and starting it with its log.
#ifndef ZOREL_LAUNCHER_ENGINE_LAUNCH_H_
#define ZOREL_LAUNCHER_ENGINE_LAUNCH_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/env.h"
#include "platform/file.h"
#include "process/engine_child.h"

namespace zorel {

/// A lookup that found nothing; what() is the user's message.
class NotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The engine folder: app/sinterna, else sinterna. Throws NotFound.
std::filesystem::path find_sinterna(const std::filesystem::path& root);
/// The embedded interpreter, the first candidate that is a file.
std::optional<std::filesystem::path> find_python(const std::filesystem::path& root);
/// The path named when no interpreter is found.
std::filesystem::path python_report_path(const std::filesystem::path& root);

struct EntryScript {
  std::filesystem::path path;  // the chosen script, or the last candidate
  bool found = false;
};
EntryScript find_entry_script(const std::filesystem::path& sinterna);

/// The engine's whole environment: the launcher's own, plus the engine's
/// variables. Runs the one-time legacy copy into the state folder (a
/// failure is printed and the start goes on) and creates the state folder.
EnvBlock build_engine_env(const std::filesystem::path& root, const std::filesystem::path& sinterna,
                          const std::filesystem::path& state_dir);

std::string log_header(const std::string& time, const std::filesystem::path& py,
                       const std::filesystem::path& entry, long long port,
                       const std::filesystem::path& state_dir);
/// The six banner lines, each followed by `line_end`.
std::string banner(long long port, const std::filesystem::path& log_path, std::string_view line_end);

/// How many earlier logs are kept beside the log.
inline constexpr int KEPT_LOGS = 5;
/// The earlier log number `n` (1 the newest) beside `log_path`: zorel.1.log.
std::filesystem::path kept_log_path(const std::filesystem::path& log_path, int n);
/// Before the log is emptied for a new engine: it becomes zorel.1.log, the
/// earlier ones move one number up and the one beyond the last number goes.
/// Never fails: when a file cannot be moved, nothing more is moved and the
/// log is left where it is. On a nearly full disk kept logs go again, the
/// oldest first, until the new log has the room the last one took.
void keep_earlier_logs(const std::filesystem::path& log_path) noexcept;

struct Launch {
  std::filesystem::path root, py, entry, log_path, pid_path;
  long long port = 0;
  std::filesystem::path state_dir;
  EnvBlock env;
  bool no_window = false;
};

/// Opens (empties) the log, writes its header, starts the engine with its
/// output in the log, writes the pid file and the banner. On a failed start
/// the log is closed and the failure thrown.
std::unique_ptr<EngineChild> launch_engine(const Launch& launch, platform::OutputFile& log);

}  // namespace zorel

#endif  // ZOREL_LAUNCHER_ENGINE_LAUNCH_H_

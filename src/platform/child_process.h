// Starting a child process and waiting on it.
#ifndef ZOREL_PLATFORM_CHILD_PROCESS_H_
#define ZOREL_PLATFORM_CHILD_PROCESS_H_

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"

namespace zorel::platform {

/// Everything one start needs.
struct SpawnOptions {
  std::filesystem::path program;
  std::vector<std::string> args;  // without the program itself
  std::filesystem::path working_dir;
  /// The child's whole environment.
  EnvBlock env;
  /// When set, standard output and standard error both go to this file.
  const OutputFile* output = nullptr;
  /// Windows: start without a console window of its own.
  bool no_window = false;
};

/// Thrown by unbounded waits when the user interrupts the launcher.
struct Interrupted {};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual int pid() const = 0;
  /// The exit code once the child has ended; nothing while it runs. On POSIX
  /// an end by signal N is the code 128+N.
  virtual std::optional<int> poll() = 0;
  /// POSIX: the terminate signal. Windows: ends that one process, code 1.
  virtual void terminate() = 0;
  /// POSIX: the kill signal. Windows: as terminate.
  virtual void kill() = 0;
  /// Blocks until the child ends and gives its code; nothing when `timeout`
  /// passes first. Without a limit the wait also ends when the
  /// launcher is interrupted (see interrupt.h), by throwing Interrupted.
  virtual std::optional<int> wait(std::optional<std::chrono::milliseconds> timeout) = 0;
};

/// Starts the child. Failures throw std::system_error with the system's
/// own description.
std::unique_ptr<ChildProcess> spawn(const SpawnOptions& options);

/// Starts `program` with `args` (without the program itself) in
/// `working_dir`, with the launcher's own environment and standard streams,
/// and lets it go: nothing waits for it and no handle to it is kept (POSIX:
/// in a session of its own, never left behind as a zombie). Failures, the
/// program's own start included, throw std::system_error with the system's
/// own description.
void start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& working_dir);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_CHILD_PROCESS_H_

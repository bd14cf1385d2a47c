// What supervision, stopping and the status window work on: the engine
// child the launcher started, or an organism it found running.
#ifndef ZOREL_PROCESS_SUPERVISED_PROCESS_H_
#define ZOREL_PROCESS_SUPERVISED_PROCESS_H_

#include <chrono>
#include <optional>

namespace zorel {

class SupervisedProcess {
 public:
  virtual ~SupervisedProcess() = default;
  /// The process id, when one is known.
  virtual std::optional<int> pid() const = 0;
  /// Nothing while the process runs; its exit code once it has ended.
  virtual std::optional<int> poll() = 0;
  virtual void terminate() = 0;
  virtual void kill() = 0;
  /// Blocks until the process ends and gives its exit code; nothing when
  /// `timeout` passes first.
  virtual std::optional<int> wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt) = 0;
};

}  // namespace zorel

#endif  // ZOREL_PROCESS_SUPERVISED_PROCESS_H_

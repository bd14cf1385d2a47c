// The engine child the launcher started itself.
#ifndef ZOREL_PROCESS_ENGINE_CHILD_H_
#define ZOREL_PROCESS_ENGINE_CHILD_H_

#include <memory>

#include "platform/child_process.h"
#include "process/supervised_process.h"

namespace zorel {

class EngineChild final : public SupervisedProcess {
 public:
  explicit EngineChild(std::unique_ptr<platform::ChildProcess> child) : child_(std::move(child)) {}

  std::optional<int> pid() const override { return child_->pid(); }
  std::optional<int> poll() override { return child_->poll(); }
  void terminate() override { child_->terminate(); }
  void kill() override { child_->kill(); }
  /// An unbounded wait ends with platform::Interrupted when the user
  /// interrupts the launcher.
  std::optional<int> wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt) override {
    return child_->wait(timeout);
  }

 private:
  std::unique_ptr<platform::ChildProcess> child_;
};

}  // namespace zorel

#endif  // ZOREL_PROCESS_ENGINE_CHILD_H_

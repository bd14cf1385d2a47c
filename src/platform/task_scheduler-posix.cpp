/*
 * Takes the task scheduler's place where there is none: every operation throws std::system_error
 * with ENOSYS, so no caller mistakes a missing scheduler for a missing task.
 */
#include <cerrno>
#include <system_error>

#include "platform/task_scheduler.h"

namespace zorel::platform {
namespace {

// Being [[noreturn]], it lets the overrides below omit a return value.
[[noreturn]] void no_scheduler() {
  throw std::system_error(ENOSYS, std::generic_category(), "este sistema no tiene el programador de tareas");
}

class NoScheduler final : public TaskScheduler {
 public:
  std::string user_sid() override { no_scheduler(); }
  std::int32_t register_task(const std::string&, const std::string&) override { no_scheduler(); }
  TaskAnswer delete_task(const std::string&) override { no_scheduler(); }
  TaskOwner task_owner(const std::string&) override { no_scheduler(); }
};

}  // namespace

// Obtaining the object succeeds; only using it throws.
TaskScheduler& system_task_scheduler() {
  static NoScheduler scheduler;
  return scheduler;
}

bool scheduled_task_exists(const std::string&) { no_scheduler(); }

}  // namespace zorel::platform

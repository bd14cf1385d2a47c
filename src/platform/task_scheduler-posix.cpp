#include <cerrno>
#include <system_error>

#include "platform/task_scheduler.h"

namespace zorel::platform {
namespace {

[[noreturn]] void no_scheduler() {
  throw std::system_error(ENOSYS, std::generic_category(), "este sistema no tiene el programador de tareas");
}

}  // namespace

std::string scheduler_account() { no_scheduler(); }

void register_scheduled_task(const std::string&, const std::string&) { no_scheduler(); }

bool delete_scheduled_task(const std::string&) { no_scheduler(); }

bool scheduled_task_exists(const std::string&) { no_scheduler(); }

}  // namespace zorel::platform

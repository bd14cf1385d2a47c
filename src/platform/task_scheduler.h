// The Windows task scheduler, reached through its own interface so that
// every answer is a code, never a text in the system's language.
#ifndef ZOREL_PLATFORM_TASK_SCHEDULER_H_
#define ZOREL_PLATFORM_TASK_SCHEDULER_H_

#include <cstdint>
#include <string>

namespace zorel::platform {

/// What the scheduler answered about one task of its root folder.
enum class TaskAnswer {
  kDone,
  kNotFound,
  /// The task exists and the running user may not read or remove it.
  kAccessDenied,
};

/// Whose task one of the root folder is.
struct TaskOwner {
  TaskAnswer answer = TaskAnswer::kNotFound;
  /// With kDone: its principal is known to be the running user.
  bool running_user = false;
};

/// The per-user task scheduler. The logon task's logic reaches it only
/// through this, so that its tests can stand in for the system's.
class TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;

  /// The running user's security identifier ("S-1-5-21-…"), from the
  /// process token. Throws std::system_error when the system cannot tell.
  virtual std::string user_sid() = 0;

  /// Registers the task `name` from its XML definition, creating it or
  /// updating a task of that name in place. Returns the scheduler's success
  /// code: 0 for plain success, any other value is a success with a warning
  /// (a trigger that will not start the task). Throws std::system_error
  /// carrying the scheduler's code when it refuses.
  virtual std::int32_t register_task(const std::string& name, const std::string& definition) = 0;

  /// Removes the task `name`: kDone, kNotFound when none existed,
  /// kAccessDenied when one exists that the running user may not remove.
  /// Throws std::system_error for every other refusal, and when the
  /// scheduler cannot be asked at all.
  virtual TaskAnswer delete_task(const std::string& name) = 0;

  /// Reads the principal of the task `name` from its definition and tells
  /// whether it is the running user, named by security identifier or by
  /// account; a principal that names no user, or that the scheduler cannot
  /// tell, is not. Throws std::system_error as delete_task does.
  virtual TaskOwner task_owner(const std::string& name) = 0;
};

/// The system's scheduler (on systems without one, every call throws
/// std::system_error).
TaskScheduler& system_task_scheduler();

/// Whether the task `name` is in the scheduler's root folder. Throws
/// std::system_error when the scheduler cannot be asked.
bool scheduled_task_exists(const std::string& name);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_TASK_SCHEDULER_H_

// The Windows task scheduler, reached through its own interface so that
// every answer is a code, never a text in the system's language.
#ifndef ZOREL_PLATFORM_TASK_SCHEDULER_H_
#define ZOREL_PLATFORM_TASK_SCHEDULER_H_

#include <string>

namespace zorel::platform {

/// The account of the running user as the scheduler names it
/// ("EQUIPO\usuario"). Throws std::system_error when the system cannot tell.
std::string scheduler_account();

/// Registers the task `name` in the scheduler's root folder from its XML
/// definition, replacing a task of that name; it runs with the interactive
/// token of the account its definition names. Throws std::system_error
/// carrying the scheduler's code when it refuses.
void register_scheduled_task(const std::string& name, const std::string& definition);

/// Removes the task `name` from the scheduler's root folder. False when no
/// such task existed. Throws std::system_error when one exists and cannot
/// be removed, or when the scheduler cannot be asked at all.
bool delete_scheduled_task(const std::string& name);

/// Whether the task `name` is in the scheduler's root folder. Throws
/// std::system_error when the scheduler cannot be asked.
bool scheduled_task_exists(const std::string& name);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_TASK_SCHEDULER_H_

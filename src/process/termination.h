// Stopping the organism: the order of the steps and the grace it is given.
// How a system sees and stops a process by id lies below, in
// platform/process_control.h; the pid file in process/pid_file.h.
#ifndef ZOREL_PROCESS_TERMINATION_H_
#define ZOREL_PROCESS_TERMINATION_H_

#include <chrono>
#include <optional>

#include "process/supervised_process.h"

namespace zorel {

/// Nothing when the process has ended; else terminate, wait up to
/// `grace`, then kill without waiting again.
void _stop_proc(SupervisedProcess& proc, std::chrono::milliseconds grace = std::chrono::seconds(5));

/// Whether `pid` belongs to a live process (platform::process_alive); false
/// for ids of 0 or less and on any failure.
bool _pid_alive(int pid);

/// Force-stops the process `pid` with its tree of child processes
/// (platform::stop_process_tree). Failures are ignored; whether the process
/// really ended is not tested.
void _stop_pid(int pid);

/// Stops an organism the launcher did not start: the given id, the id in
/// the pid file when it differs and its process was running when the file
/// was written, and then every process that holds a local endpoint on
/// `port` (platform::port_holders: Windows only). Ignores every failure.
void _stop_organism_best_effort(long long port, std::optional<int> pid = std::nullopt);

}  // namespace zorel

#endif  // ZOREL_PROCESS_TERMINATION_H_

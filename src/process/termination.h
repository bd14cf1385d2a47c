// Stopping the organism: the order of the steps and the grace it is given.
// Processes are held by handles (platform/process_handle.h), never judged
// by a bare id; the pid file and its start record in process/pid_file.h.
#ifndef ZOREL_PROCESS_TERMINATION_H_
#define ZOREL_PROCESS_TERMINATION_H_

#include <chrono>
#include <optional>

#include "platform/process_handle.h"
#include "process/supervised_process.h"

namespace zorel {

/// Nothing when the process has ended; else terminate, wait up to
/// `grace`, then kill without waiting again.
void _stop_proc(SupervisedProcess& proc, std::chrono::milliseconds grace = std::chrono::seconds(5));

/// Whether `pid` belongs to a running process (one that has ended and waits
/// to be collected has not); false for ids of 0 or less and on any failure.
bool _pid_alive(int pid);

/// Force-stops the process `pid`, held by a handle while it is stopped
/// (platform::stop_process_tree). Failures are ignored; whether the process
/// really ended is not tested.
void _stop_pid(int pid);

/// Stops an organism the launcher did not start: the held `engine`, the
/// recorded engine (pid file and start record) when it is another process,
/// and then every process that holds a local endpoint on `port`
/// (platform::port_holders: Windows only). Ignores every failure.
void _stop_organism_best_effort(long long port, const platform::ProcessHandle* engine = nullptr);

}  // namespace zorel

#endif  // ZOREL_PROCESS_TERMINATION_H_

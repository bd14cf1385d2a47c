#include "process/termination.h"

#include "platform/process_control.h"
#include "process/pid_file.h"
#include "profile/locations.h"

namespace zorel {

void _stop_proc(SupervisedProcess& proc, std::chrono::milliseconds grace) {
  if (proc.poll()) return;
  proc.terminate();
  if (proc.wait(grace)) return;
  proc.kill();
}

bool _pid_alive(int pid) { return platform::ProcessHandle::open(pid) != nullptr; }

void _stop_pid(int pid) {
  if (const auto process = platform::ProcessHandle::open(pid)) platform::stop_process_tree(*process);
}

void _stop_organism_best_effort(long long port, const platform::ProcessHandle* engine) {
  if (engine) platform::stop_process_tree(*engine);
  try {
    // A stale file may name an id the system has since given to another
    // program of the user; the start record tells, and that program is
    // never signalled.
    const auto recorded = recorded_engine(user_id_dir() / PID_FILE_NAME);
    if (recorded && (!engine || recorded->pid() != engine->pid())) platform::stop_process_tree(*recorded);
  } catch (...) {
    // Without a readable pid file the sweep below still runs.
  }
  // Where the system shows who holds the port (Windows), whatever still
  // holds it is stopped as well; elsewhere there is no one to sweep.
  for (int owner : platform::port_holders(port)) _stop_pid(owner);
}

}  // namespace zorel

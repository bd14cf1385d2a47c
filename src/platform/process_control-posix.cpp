#include <signal.h>

#include "platform/process_control.h"

namespace zorel::platform {

const bool kProcessToolsByCommand = false;

bool process_exists(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

bool send_stop_signal(int pid, StopSignal signal) {
  if (pid <= 0) return false;
  return ::kill(pid, signal == StopSignal::kill ? SIGKILL : SIGTERM) == 0;
}

}  // namespace zorel::platform

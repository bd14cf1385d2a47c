/*
 * Picks the kill signal only after a failed terminate signal.
 */
#include "platform/process_control.h"

namespace zorel::platform {

void stop_by_signal(int pid) {
  if (!send_stop_signal(pid, StopSignal::terminate)) send_stop_signal(pid, StopSignal::kill);
}

}  // namespace zorel::platform

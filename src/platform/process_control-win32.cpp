#include <windows.h>

#include "platform/process_control.h"
#include "platform/win32_internal.h"

namespace zorel::platform {

const bool kProcessToolsByCommand = true;

bool process_exists(int pid) {
  if (pid <= 0) return false;
  win32::Handle process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid))};
  if (!process.h) return false;
  DWORD code = 0;
  return GetExitCodeProcess(process.h, &code) && code == STILL_ACTIVE;
}

bool send_stop_signal(int pid, StopSignal signal) {
  if (pid <= 0) return false;
  win32::Handle process{OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))};
  if (!process.h) return false;
  return TerminateProcess(process.h, static_cast<UINT>(signal)) != 0;
}

}  // namespace zorel::platform

#include <chrono>

#include "platform/deadline.h"
#include "platform/interrupt.h"
#include "platform/win32_internal.h"

namespace zorel::platform {
namespace {

// Both manual-reset and never reset: once interrupted, every later wait
// returns at once, as the supervision is then on its way out.
HANDLE g_interrupted = nullptr;
HANDLE g_handled = nullptr;

// About what the system itself allows a closing console's process before
// ending it anyway.
constexpr DWORD kCloseGraceMs = 5000;

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI on_console_event(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      SetEvent(g_interrupted);
      // When the console window is closed, the process ends as soon as
      // this returns: the main thread is given the time to stop the
      // organism first, as the banner promises.
      if (type == CTRL_CLOSE_EVENT) WaitForSingleObject(g_handled, kCloseGraceMs);
      return TRUE;
    default:
      // Logoff and shutdown end every process of the session anyway.
      return FALSE;
  }
}

// The milliseconds left until `deadline`, rounded up so that a wait never
// ends early; INFINITE for a wait without a limit.
DWORD ms_until(const Deadline& deadline) {
  const int ms = deadline.wait_ms();
  return ms < 0 ? INFINITE : static_cast<DWORD>(ms);
}

void sleep_until(const Deadline& deadline) {
  for (DWORD ms = ms_until(deadline); ms > 0; ms = ms_until(deadline)) Sleep(ms);
}

}  // namespace

namespace win32 {
HANDLE interrupt_event() { return g_interrupted; }
}  // namespace win32

void install_interrupt_handler() {
  if (g_interrupted) return;
  const HANDLE handled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const HANDLE interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!handled || !interrupted) {
    if (handled) CloseHandle(handled);
    if (interrupted) CloseHandle(interrupted);
    return;
  }
  g_handled = handled;
  g_interrupted = interrupted;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void interrupt_handled() {
  if (g_handled) SetEvent(g_handled);
}

void raise_interrupt() {
  if (g_interrupted) SetEvent(g_interrupted);
}

bool interrupt_pending() { return g_interrupted && WaitForSingleObject(g_interrupted, 0) == WAIT_OBJECT_0; }

bool sleep_unless_interrupted(std::chrono::milliseconds pause) {
  if (interrupt_pending()) return true;
  const Deadline deadline(pause);
  if (!g_interrupted) {
    sleep_until(deadline);
    return false;
  }
  for (;;) {
    const DWORD ms = ms_until(deadline);
    if (ms == 0) return interrupt_pending();
    const DWORD r = WaitForSingleObject(g_interrupted, ms);
    if (r == WAIT_OBJECT_0) return true;
    if (r == WAIT_FAILED) {
      sleep_until(deadline);
      return interrupt_pending();
    }
  }
}

void sleep_for(std::chrono::milliseconds pause) { sleep_until(Deadline(pause)); }

}  // namespace zorel::platform

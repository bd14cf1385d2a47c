#include <algorithm>
#include <chrono>

#include "platform/interrupt.h"
#include "platform/win32_internal.h"

namespace zorel::platform {
namespace {

using Clock = std::chrono::steady_clock;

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

Clock::time_point deadline_after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(seconds > 0 ? seconds : 0));
}

// The milliseconds left until `deadline`, rounded up so that a wait never
// ends early, and kept below INFINITE.
DWORD ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<DWORD>(std::min<long long>(left, 0x7FFFFFFF));
}

void sleep_until(Clock::time_point deadline) {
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

bool interrupt_pending() { return g_interrupted && WaitForSingleObject(g_interrupted, 0) == WAIT_OBJECT_0; }

bool sleep_unless_interrupted(double seconds) {
  if (interrupt_pending()) return true;
  const auto deadline = deadline_after(seconds);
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

void sleep_seconds(double seconds) { sleep_until(deadline_after(seconds)); }

}  // namespace zorel::platform

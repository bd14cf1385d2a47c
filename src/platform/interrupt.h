// The user's interrupt: Ctrl+C on the console, and on POSIX also SIGTERM and
// SIGHUP (closing the terminal), so that the organism is stopped as the
// banner promises.
#ifndef ZOREL_PLATFORM_INTERRUPT_H_
#define ZOREL_PLATFORM_INTERRUPT_H_

#include <chrono>

namespace zorel::platform {

/// From now on an interrupt no longer ends the launcher; it is noted for
/// interrupt_pending() and wakes the waits below.
void install_interrupt_handler();
bool interrupt_pending();
/// Notes an interrupt from inside the launcher (a stop asked of the
/// profile's owner, launcher/owner.h), exactly as if the user had pressed
/// Ctrl+C. Safe from any thread once install_interrupt_handler() has run;
/// before, nothing.
void raise_interrupt();
/// Tells the interrupt handler that the launcher has finished stopping the
/// organism. On Windows a closing console ends the process as soon as the
/// handler returns, so the handler waits (a few seconds at most) for this;
/// elsewhere it does nothing.
void interrupt_handled();
/// Pauses for `pause`, or less when an interrupt arrives. Returns true when
/// interrupted.
bool sleep_unless_interrupted(std::chrono::milliseconds pause);
/// A plain pause, not cut short by interrupts.
void sleep_for(std::chrono::milliseconds pause);

}  // namespace zorel::platform

#endif  // ZOREL_PLATFORM_INTERRUPT_H_

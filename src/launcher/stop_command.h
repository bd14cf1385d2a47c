// `ZOREL --stop`: stopping this profile's organism from outside, whoever
// started it, and telling the launchers that supervise it.
#ifndef ZOREL_LAUNCHER_STOP_COMMAND_H_
#define ZOREL_LAUNCHER_STOP_COMMAND_H_

#include <chrono>

namespace zorel {

/// How long a stop may take in all: the launcher that owns the organism is
/// given up to kStopListenersLimit of it to stop it; what still runs after
/// that is stopped from here.
inline constexpr std::chrono::seconds kStopLimit{15};
inline constexpr std::chrono::seconds kStopListenersLimit{8};

inline constexpr const char* kStopDone = "ZOREL se detuvo.";
inline constexpr const char* kStopNotRunning = "ZOREL no estaba en marcha.";
inline constexpr const char* kStopFailed = "No se pudo detener ZOREL: sigue en marcha.";

/// Stops the organism of this user's profile and waits, up to kStopLimit,
/// until its engine has ended and its port no longer answers. 0 when it was
/// stopped or was not running, 1 when it still runs. With a console, one
/// line says which.
int stop_command();

}  // namespace zorel

#endif  // ZOREL_LAUNCHER_STOP_COMMAND_H_

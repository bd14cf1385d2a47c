// What the status window and its boxes say, in one place: the panel shows
// these, and the window tests and the preview tool show the same.
#ifndef ZOREL_PANEL_STATUS_WINDOW_TEXTS_H_
#define ZOREL_PANEL_STATUS_WINDOW_TEXTS_H_

#include <string>

#include "gui/toolkit.h"
#include "platform/system.h"
#include "presence/browser_opener.h"

namespace zorel::panel_texts {

inline constexpr const char* kBoxTitle = "ZOREL";
inline constexpr const char* kWindowTitle = "ZOREL Desktop";
inline constexpr const char* kTitle = "ZOREL está en marcha";
inline constexpr const char* kTitleReattached = "ZOREL está en marcha (panel recuperado)";
inline constexpr const char* kHint =
    "Cerrar esta ventana no detiene el organismo. Usa «Detener ZOREL» para apagarlo.";
inline constexpr const char* kReattachNote =
    "El organismo ya corría en segundo plano; este panel se reabrió al usar el icono.";
inline constexpr const char* kLogPrefix = "Log: ";
inline constexpr const char* kOpenPreparing = "Preparando navegador…";
inline constexpr const char* kOpenReady = "Abrir en navegador";
inline constexpr const char* kManualButton = "Manual";
inline constexpr const char* kRestartButton = "Reiniciar";
inline constexpr const char* kStopButton = "Detener ZOREL";

inline constexpr const char* kUnexpectedEnd =
    "El proceso del organismo terminó inesperadamente.\nRevisa el log:\n";
inline constexpr const char* kLauncherMissing = "No se encuentra ZOREL.exe para reiniciar.";
inline constexpr const char* kRestartFailed = "No se pudo reiniciar:\n";
inline constexpr const char* kRestartAsked =
    "Se pidió un reinicio.\nSe abrirá de nuevo el panel de control de ZOREL.";
inline constexpr const char* kStopQuestionStart =
    "¿Detener el organismo ZOREL?\n\nDejará de publicar presencia y localhost:";
inline constexpr const char* kStopQuestionEnd = " caerá.";
inline constexpr const char* kStopped =
    "ZOREL se cerró.\n\nMuchas gracias por participar en este experimento.";
inline constexpr const char* kHidden =
    "El panel se ocultó. ZOREL sigue en marcha en segundo plano.\n"
    "Para detenerlo usa el atajo del menú Inicio o Detener ZOREL al reabrir.";

// The notification-area icon.
inline constexpr const char* kIconTitle = "ZOREL";
inline constexpr const char* kTooltipPreparing = "ZOREL — preparándose…";
inline constexpr const char* kTooltipRunning = "ZOREL — en marcha en ";
inline constexpr const char* kTooltipStopping = "ZOREL — deteniéndose…";
inline constexpr const char* kTooltipRestarting = "ZOREL — reiniciándose…";
inline constexpr const char* kTooltipStopped = "ZOREL — detenido";
inline constexpr const char* kTooltipFailed = "ZOREL — terminó inesperadamente";
inline constexpr const char* kMenuShowPanel = "Mostrar panel";
inline constexpr const char* kMenuViewLog = "Ver registro";
inline constexpr const char* kMenuAutostart = "Iniciar al entrar en la sesión";
/// Added to the hide box while the icon is shown.
inline constexpr const char* kHiddenIconLine =
    "El icono de ZOREL en el área de notificación vuelve a abrir este panel.";
inline constexpr const char* kAutostartOnFailed =
    "No se pudo activar el inicio de ZOREL al entrar en la sesión.";
inline constexpr const char* kAutostartOffFailed =
    "No se pudo desactivar el inicio de ZOREL al entrar en la sesión.";

/// The texts that name the system's own things. On Windows they speak of
/// the Start menu, ZOREL.exe and the icon it was started from; a Linux
/// desktop has an application menu, the launcher is the file ZOREL, and
/// a notification area only where a StatusNotifierWatcher runs (the hide
/// box says so only while the icon is shown: kHiddenIconLine).
struct SystemWords {
  const char* launcher_missing;
  const char* hidden;
  const char* reattach_note;
};
inline constexpr SystemWords kWindowsWords{kLauncherMissing, kHidden, kReattachNote};
inline constexpr SystemWords kLinuxWords{
    "No se encuentra ZOREL para reiniciar.",
    "El panel se ocultó. ZOREL sigue en marcha en segundo plano.\n"
    "Para detenerlo usa «Detener ZOREL» de ZOREL en el menú de aplicaciones o Detener ZOREL al reabrir.",
    "El organismo ya corría en segundo plano; este panel se reabrió al abrir ZOREL de nuevo.",
};
/// The words of the system this launcher runs on.
inline const SystemWords& system_words() { return platform::kWindowsDesktop ? kWindowsWords : kLinuxWords; }

inline std::string running_tooltip(long long port) { return kTooltipRunning + organism_url(port); }

/// The hide box's text, with its line about the icon while one is shown.
inline std::string hidden(bool icon_shown, const SystemWords& words = system_words()) {
  return icon_shown ? std::string(words.hidden) + "\n" + kHiddenIconLine : std::string(words.hidden);
}

inline std::string stop_question(long long port) {
  return kStopQuestionStart + std::to_string(port) + kStopQuestionEnd;
}

/// The warning for an organism that ended by itself; `log_path` in UTF-8.
inline std::string unexpected_end(const std::string& log_path) { return kUnexpectedEnd + log_path; }

/// The window as it is built, before the organism answers; `log_path` in
/// UTF-8.
inline gui::StatusWindowTexts status_window(long long port, const std::string& log_path, bool reattached,
                                            const SystemWords& words = system_words()) {
  gui::StatusWindowTexts t;
  t.window_title = kWindowTitle;
  t.title = reattached ? kTitleReattached : kTitle;
  t.address = organism_url(port);
  t.hint = kHint;
  if (reattached) t.reattach_note = words.reattach_note;
  t.log = kLogPrefix + log_path;
  t.open_button = kOpenPreparing;
  t.open_button_ready = kOpenReady;
  t.manual_button = kManualButton;
  t.restart_button = kRestartButton;
  t.stop_button = kStopButton;
  return t;
}

}  // namespace zorel::panel_texts

#endif  // ZOREL_PANEL_STATUS_WINDOW_TEXTS_H_

// The texts the launcher puts in its windows and boxes, as the window
// toolkit's tests and the preview tool show them. Only the log line differs
// from place to place (a Windows or a Linux path, or one made to be long), so
// each caller gives its own.
#ifndef ZOREL_TESTS_SUPPORT_SAMPLE_WINDOWS_H_
#define ZOREL_TESTS_SUPPORT_SAMPLE_WINDOWS_H_

#include <string>
#include <utility>

#include "gui/toolkit.h"

namespace zorel::test_support {

/// The status window as the panel fills it before the organism answers,
/// with `log` as its last line; `reattached` adds the recovered panel's
/// title and note.
inline gui::StatusWindowTexts sample_status_texts(bool reattached, std::string log) {
  gui::StatusWindowTexts t;
  t.window_title = "ZOREL Desktop";
  t.title = reattached ? "ZOREL está en marcha (panel recuperado)" : "ZOREL está en marcha";
  t.address = "http://localhost:9100/";
  t.hint = "Cerrar esta ventana no detiene el organismo. Usa «Detener ZOREL» para apagarlo.";
  if (reattached)
    t.reattach_note = "El organismo ya corría en segundo plano; este panel se reabrió al usar el icono.";
  t.log = std::move(log);
  t.open_button = "Preparando navegador…";
  t.manual_button = "Manual";
  t.restart_button = "Reiniciar";
  t.stop_button = "Detener ZOREL";
  return t;
}

/// The first-run wizard with its defaults chosen.
inline gui::WizardWindowTexts sample_wizard_texts() {
  gui::WizardWindowTexts t;
  t.window_title = "ZOREL — Primer arranque";
  t.name_label = "Nombre del animalito (máx. 14):";
  t.name_initial = "Animalito";
  t.gender_label = "Género de la cara:";
  t.genders = {"masculino", "femenino"};
  t.gender_initial = "masculino";
  t.tone_label = "Tono de piel:";
  t.tones = {"blanco", "celeste", "rosado", "amarillo", "cafe", "negro"};
  t.tone_initial = "blanco";
  t.button = "Iniciar ZOREL";
  return t;
}

/// The question before the organism is stopped, for an organism on 9100.
inline constexpr const char* kSampleStopQuestion =
    "¿Detener el organismo ZOREL?\n\nDejará de publicar presencia y localhost:9100 caerá.";

/// The warning for an organism that ended by itself, up to the log's path.
inline constexpr const char* kSampleUnexpectedEnd =
    "El proceso del organismo terminó inesperadamente.\nRevisa el log:\n";

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_SAMPLE_WINDOWS_H_

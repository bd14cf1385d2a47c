// The launcher's own window and box texts, as the window toolkit's tests and
// the preview tool show them. Only the log line differs from place to place
// (a Windows or a Linux path, or one made to be long), so each caller gives
// its own.
#ifndef ZOREL_TESTS_SUPPORT_SAMPLE_WINDOWS_H_
#define ZOREL_TESTS_SUPPORT_SAMPLE_WINDOWS_H_

#include <string>
#include <utility>

#include "gui/toolkit.h"
#include "panel/status_window_texts.h"

namespace zorel::test_support {

/// The status window as the panel fills it before the organism answers,
/// with `log` as its last line; `reattached` adds the recovered panel's
/// title and note.
inline gui::StatusWindowTexts sample_status_texts(bool reattached, std::string log) {
  gui::StatusWindowTexts t = panel_texts::status_window(9100, "", reattached);
  t.log = std::move(log);
  return t;
}

/// The first-run wizard with its defaults chosen.
inline gui::WizardWindowTexts sample_wizard_texts() {
  gui::WizardWindowTexts t;
  t.window_title = "ZOREL — Primer arranque";
  t.name_label = "Nombre del animalito (máx. 14):";
  t.name_initial = "Animalito";
  t.name_max_chars = 14;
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
inline const std::string kSampleStopQuestion = panel_texts::stop_question(9100);

/// The warning for an organism that ended by itself, up to the log's path.
inline constexpr const char* kSampleUnexpectedEnd = panel_texts::kUnexpectedEnd;

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_SAMPLE_WINDOWS_H_

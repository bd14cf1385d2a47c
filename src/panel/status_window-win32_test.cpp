// The real panel on Windows keeps the Windows texts.
#include <gtest/gtest.h>

#include "panel/status_window.h"

namespace zorel {
namespace {

TEST(StatusWindowWin32, TheRealPanelHasTheWindowsWords) {
  // The callbacks are only stored here, never run, so the test needs neither a window nor a
  // running organism.
  const PanelServices s = default_panel_services();
  EXPECT_EQ(s.launcher_file, "ZOREL.exe");
  EXPECT_STREQ(s.words.launcher_missing, "No se encuentra ZOREL.exe para reiniciar.");
  // Spelled out rather than taken from the panel's own constants, so a changed wording fails here;
  // STREQ compares the characters, not the pointers.
  EXPECT_STREQ(s.words.hidden,
               "El panel se ocultó. ZOREL sigue en marcha en segundo plano.\n"
               "Para detenerlo usa el atajo del menú Inicio o Detener ZOREL al reabrir.");
  EXPECT_STREQ(s.words.reattach_note,
               "El organismo ya corría en segundo plano; este panel se reabrió al usar el icono.");
}

}  // namespace
}  // namespace zorel

// The real panel on Linux speaks of Linux things.
#include <gtest/gtest.h>

#include "panel/status_window.h"

namespace zorel {
namespace {

TEST(StatusWindowPosix, TheRealPanelHasTheLinuxWords) {
  const PanelServices s = default_panel_services();
  EXPECT_EQ(s.launcher_file, "ZOREL");
  EXPECT_STREQ(s.words.launcher_missing, "No se encuentra ZOREL para reiniciar.");
  EXPECT_STREQ(s.words.hidden, panel_texts::kLinuxWords.hidden);
  EXPECT_STREQ(s.words.reattach_note, panel_texts::kLinuxWords.reattach_note);
}

}  // namespace
}  // namespace zorel

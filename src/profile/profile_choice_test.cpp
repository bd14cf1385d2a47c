#include "profile/profile_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/file.h"
#include "profile/locations.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

class ProfileChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    cfg_ = fs::temp_directory_path() / ("zorel-choice-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(cfg_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(cfg_, ec);
  }
  fs::path cfg_;
};

TEST_F(ProfileChoiceTest, NoSettingsFileOffersNothing) {
  EXPECT_FALSE(profile_appearance(cfg_));
  // A folder where the file should be is no settings file either.
  fs::create_directories(cfg_ / SETTINGS_FILE_NAME);
  EXPECT_FALSE(profile_appearance(cfg_));
}

// What a reinstall offers is what the profile holds, in the forms the
// installer's page and switches accept, so that writing it back changes
// nothing a page could not show.
TEST_F(ProfileChoiceTest, OffersWhatTheProfileHolds) {
  struct Case {
    const char* settings;
    Appearance want;
  } cases[] = {
      {"QOR_ORGANISMO_NOMBRE=Ñandú Gárgola\nQOR_ORGANISMO_LABEL=Otro\nZOREL_CARA_GENERO=femenino\n"
       "ZOREL_CARA_TONO=rosado\n",
       {"Ñandú Gárgola", "femenino", "rosado"}},
      // The label stands in for an empty name, as the identity record reads it.
      {"QOR_ORGANISMO_NOMBRE=\nQOR_ORGANISMO_LABEL=Luna\n", {"Luna", "masculino", "blanco"}},
      // Fourteen characters, not fourteen UTF-16 units or bytes: the emoji
      // beyond the BMP stay whole, the fifteenth character goes.
      {"QOR_ORGANISMO_NOMBRE=😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀\n",
       {"😀😀😀😀😀😀😀😀😀😀😀😀😀😀", "masculino", "blanco"}},
      {"QOR_ORGANISMO_NOMBRE=Abcdefghijklm😀\n", {"Abcdefghijklm😀", "masculino", "blanco"}},
      // Blank is no name; words the pages do not offer are their defaults.
      {"QOR_ORGANISMO_NOMBRE=   \nZOREL_CARA_GENERO=Otro\nZOREL_CARA_TONO=verde\n",
       {"Animalito", "masculino", "blanco"}},
      {"ZOREL_CARA_GENERO= FEMENINO \nZOREL_CARA_TONO=moreno\n", {"Animalito", "femenino", "cafe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    platform::write_file(cfg_ / SETTINGS_FILE_NAME, c.settings);
    const auto got = profile_appearance(cfg_);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->nombre, c.want.nombre);
    EXPECT_EQ(got->genero, c.want.genero);
    EXPECT_EQ(got->tono, c.want.tono);
  }
}

}  // namespace
}  // namespace zorel

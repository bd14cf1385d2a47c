/*
 * Checks how the installer's choices become a validated record, and how they are merged into a
 * profile's settings unless that profile's last applied record is equal. The fixture builds an
 * install root and a profile in a temporary folder and points USERPROFILE at the profile. Tests
 * plant the installer's file, settings, template or an earlier record, call apply() and compare
 * whole files byte for byte. The record decides whether a selection is new; the current settings
 * do not.
 */
#include "profile/installer_selection.h"

#include <gtest/gtest.h>

#include "support/text_files.h"

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "profile/locations.h"
#include "profile/settings.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using test_support::lines;
using test_support::read_bytes;

// A temporary install root and a profile that USERPROFILE points at.
class InstallerSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Two 32-bit draws form one 64-bit tag, so that test processes running side by side get
    // different folders. The cast comes before the shift because shifting a 32-bit value by 32 is
    // undefined.
    const unsigned long long tag = (static_cast<unsigned long long>(rd()) << 32) | rd();
    dir_ = fs::temp_directory_path() / ("zorel-selection-" + std::to_string(tag));
    fs::create_directories(root());
    use_profile("profile");
  }
  // Puts the variable back as it was, and a variable that did not exist is removed, not set to
  // empty. The folder is deleted through the error_code overload, so a file still in use does not
  // throw out of the cleanup.
  void TearDown() override {
    if (saved_profile_)
      platform::set_env("USERPROFILE", *saved_profile_);
    else
      platform::unset_env("USERPROFILE");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Changes profile_ and USERPROFILE together. The paths below come from the member, while the
  // code under test finds the identity folder through the variable, so the two have to agree.
  void use_profile(const std::string& name) {
    profile_ = dir_ / name;
    fs::create_directories(profile_);
    ASSERT_TRUE(platform::set_env("USERPROFILE", path_utf8(profile_)));
  }

  fs::path root() const { return dir_ / "root"; }
  fs::path cfg() const { return profile_ / ".config" / "zorel"; }
  fs::path settings() const { return cfg() / SETTINGS_FILE_NAME; }
  // The file name is spelled out and not taken from the constant, so a changed constant fails the
  // tests: existing profiles would lose track of what they have applied.
  fs::path record() const { return profile_ / ".zorel" / "installer_selection.json"; }
  fs::path factory_template() const { return root() / "app" / "config" / SETTINGS_FILE_NAME; }

  void write(const fs::path& p, std::string_view data) {
    fs::create_directories(p.parent_path());
    platform::write_file(p, data);
  }
  bool apply() { return apply_installer_selection(root(), cfg(), factory_template()); }

  fs::path dir_, profile_;

 private:
  // The initializer runs when the fixture is constructed, before SetUp changes the variable, and
  // so catches the outer value.
  std::optional<std::string> saved_profile_ = platform::get_env("USERPROFILE");
};

// The version is last here but first in the record text below, which shows that the record has its
// own order and does not follow the installer's file.
const char* const kMeta = R"({"nombre": "Luna", "genero": "femenino", "tono": "rosado", "version": "1.0"})";
const std::string kRecordText = lines({"{", R"(  "version": "1.0",)", R"(  "nombre": "Luna",)",
                                       R"(  "genero": "femenino",)", R"(  "tono": "rosado")", "}"});

TEST_F(InstallerSelectionTest, UnusableMetaFileChangesNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> meta;  // nothing: no file at all
  };
  // The broken byte sits in an ordinary literal between two raw ones, since a raw literal would
  // keep \xE1 as four plain characters. The text is valid JSON apart from that byte.
  const Case cases[] = {
      {"missing", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF" + std::string(kMeta)},
      {"invalid UTF-8", R"({"nombre": "Lun)" "\xE1" R"("})"},
      {"not JSON", "nombre=Luna"},
      {"empty file", ""},
      {"an array", R"([{"nombre": "Luna"}])"},
      {"a string", R"("Luna")"},
  };
  const std::string user_settings = lines({"ZOREL_CARA_TONO=negro"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root() / "install_meta.json");
    if (c.meta) write(root() / "install_meta.json", *c.meta);
    write(settings(), user_settings);
    EXPECT_FALSE(apply());
    EXPECT_EQ(read_bytes(settings()), user_settings);
    // Neither a record nor its folder is made for a file that is turned down, so a repaired one
    // later counts as a first selection.
    EXPECT_FALSE(fs::exists(profile_ / ".zorel"));
  }
  // A folder of that name is no file either.
  fs::remove(root() / "install_meta.json");
  fs::create_directories(root() / "install_meta.json");
  EXPECT_FALSE(apply());
}

// Needs no fixture, as the function works on a Json value alone. The long name is cut to 14
// characters, counted as characters and not bytes: the 14 that remain take 19 bytes in UTF-8. A
// value that is not a string is judged by its JSON text, so true is no known gender and becomes
// masculino, while 42 is a valid name.
TEST(InstallerSelectionRecord, ValuesAreValidatedAndOrdered) {
  struct Case {
    const char* name;
    const char* meta;
    const char* record;  // compact, keys in their written order
  };
  const Case cases[] = {
      {"all given", kMeta, R"({"version":"1.0","nombre":"Luna","genero":"femenino","tono":"rosado"})"},
      {"nothing given", "{}", R"({"version":"","nombre":"Animalito","genero":"masculino","tono":"blanco"})"},
      {"empty values take the defaults", R"({"nombre": null, "genero": false, "tono": 0, "version": []})",
       R"({"version":"","nombre":"Animalito","genero":"masculino","tono":"blanco"})"},
      {"empty objects and strings", R"({"nombre": {}, "genero": "", "tono": "", "version": {}})",
       R"({"version":"","nombre":"Animalito","genero":"masculino","tono":"blanco"})"},
      {"name of 20 characters", R"({"nombre": "Ñandúñandúñandúñandú"})",
       R"({"version":"","nombre":"Ñandúñandúñand","genero":"masculino","tono":"blanco"})"},
      {"name of spaces only", R"({"nombre": "   \u00a0 "})",
       R"({"version":"","nombre":"Animalito","genero":"masculino","tono":"blanco"})"},
      {"gender in capitals", R"({"genero": "FEMENINO "})",
       R"({"version":"","nombre":"Animalito","genero":"femenino","tono":"blanco"})"},
      {"other gender", R"({"genero": "otro"})",
       R"({"version":"","nombre":"Animalito","genero":"masculino","tono":"blanco"})"},
      {"old tone name", R"({"tono": " Moreno"})",
       R"({"version":"","nombre":"Animalito","genero":"masculino","tono":"cafe"})"},
      {"unknown tone", R"({"tono": "violeta"})",
       R"({"version":"","nombre":"Animalito","genero":"masculino","tono":"blanco"})"},
      {"values that are not strings", R"({"nombre": 42, "genero": true, "tono": ["cafe"], "version": 2.5})",
       R"({"version":"2.5","nombre":"42","genero":"masculino","tono":"blanco"})"},
      {"version kept as written", R"({"version": " 3.0 beta ", "extra": "x"})",
       R"({"version":" 3.0 beta ","nombre":"Animalito","genero":"masculino","tono":"blanco"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the dumped text checks key order and value types along with the values.
    EXPECT_EQ(installer_selection_record(Json::parse(c.meta)).dump(), c.record);
  }
}

TEST_F(InstallerSelectionTest, AppliedOnlyWhenTheSelectionDiffersFromTheLastApplied) {
  struct Case {
    const char* name;
    std::optional<std::string> previous;  // nothing: no record yet
    bool applied;
  };
  // Equal means the same keys with the same values in whatever order. An extra key changes the
  // count from four to five, and the number 1.0 differs from the text "1.0", so both rows apply
  // again. A damaged record counts as no record.
  const Case cases[] = {
      {"first time", std::nullopt, true},
      {"same selection", kRecordText, false},
      {"same selection, keys in another order",
       R"({"tono": "rosado", "genero": "femenino", "nombre": "Luna", "version": "1.0"})", false},
      {"new installer version, same look",
       R"({"version": "0.9", "nombre": "Luna", "genero": "femenino", "tono": "rosado"})", true},
      {"another tone", R"({"version": "1.0", "nombre": "Luna", "genero": "femenino", "tono": "cafe"})", true},
      {"an additional key",
       R"({"version": "1.0", "nombre": "Luna", "genero": "femenino", "tono": "rosado", "x": ""})", true},
      {"a key missing", R"({"version": "1.0", "nombre": "Luna", "genero": "femenino"})", true},
      {"version as a number", R"({"version": 1.0, "nombre": "Luna", "genero": "femenino", "tono": "rosado"})",
       true},
      {"damaged by a byte-order mark", "\xEF\xBB\xBF" + kRecordText, true},
      {"damaged JSON", R"({"version": "1.0", "nombre": "Lu)", true},
      {"not an object", R"(["1.0", "Luna", "femenino", "rosado"])", true},
  };
  write(root() / "install_meta.json", kMeta);
  // The user has changed a key since: only a new selection overrides it.
  const std::string user_settings = lines({"# mío", "ZOREL_CARA_TONO=negro", "OTRA=1"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(settings(), user_settings);
    fs::remove(record());
    if (c.previous) write(record(), *c.previous);
    EXPECT_EQ(apply(), c.applied);
    if (c.applied) {
      // A key that exists keeps its line and gets the new value, here the tone. The other five are
      // appended in their fixed order, and the comment and OTRA stay.
      EXPECT_EQ(read_bytes(settings()),
                lines({"# mío", "ZOREL_CARA_TONO=rosado", "OTRA=1", "QOR_ORGANISMO_NOMBRE=Luna",
                       "QOR_ORGANISMO_LABEL=Luna", "ZOREL_CARA_GENERO=femenino", "ZOREL_UI_PERFIL=limpio",
                       "ZOREL_DISPLAY=desktop"}));
      EXPECT_EQ(read_bytes(record()), kRecordText);
    } else {
      EXPECT_EQ(read_bytes(settings()), user_settings);
      // Reads previous without a check, so a row that expects no change has to supply a record.
      EXPECT_EQ(read_bytes(record()), *c.previous);
    }
    // The record is written under this name first, and a finished write leaves nothing of it
    // behind.
    EXPECT_FALSE(fs::exists(record().string() + ".tmp"));
  }
}

TEST_F(InstallerSelectionTest, SettingsStartFromTheFileElseTheTemplateElseTheOverrides) {
  const std::string factory = lines({"# Ajustes de fábrica", "QOR_ORGANISMO_NOMBRE=Animalito",
                                     "ZOREL_CARA_TONO=blanco", "QOR_PUERTO=9100"});
  struct Case {
    const char* name;
    std::optional<std::string> existing, factory_template;
    std::string expected;
  };
  const Case cases[] = {
      {"the settings file wins over the template", lines({"MIO=1", "ZOREL_DISPLAY=tv"}), factory,
       lines({"MIO=1", "ZOREL_DISPLAY=desktop", "QOR_ORGANISMO_NOMBRE=Luna", "QOR_ORGANISMO_LABEL=Luna",
              "ZOREL_CARA_GENERO=femenino", "ZOREL_CARA_TONO=rosado", "ZOREL_UI_PERFIL=limpio"})},
      {"the template when there is no settings file yet", std::nullopt, factory,
       lines({"# Ajustes de fábrica", "QOR_ORGANISMO_NOMBRE=Luna", "ZOREL_CARA_TONO=rosado", "QOR_PUERTO=9100",
              "QOR_ORGANISMO_LABEL=Luna", "ZOREL_CARA_GENERO=femenino", "ZOREL_UI_PERFIL=limpio",
              "ZOREL_DISPLAY=desktop"})},
      {"neither: the six overrides in their order", std::nullopt, std::nullopt,
       lines({"QOR_ORGANISMO_NOMBRE=Luna", "QOR_ORGANISMO_LABEL=Luna", "ZOREL_CARA_GENERO=femenino",
              "ZOREL_CARA_TONO=rosado", "ZOREL_UI_PERFIL=limpio", "ZOREL_DISPLAY=desktop"})},
  };
  write(root() / "install_meta.json", kMeta);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes settings and record together. A record left by the row before would equal the
    // selection and apply() would return false.
    fs::remove_all(profile_);
    fs::create_directories(profile_);
    // The last row needs a root without a template, and the row before it has just written one.
    fs::remove(factory_template());
    if (c.existing) write(settings(), *c.existing);
    if (c.factory_template) write(factory_template(), *c.factory_template);
    EXPECT_TRUE(apply());
    EXPECT_EQ(read_bytes(settings()), c.expected);
    // The identity folder was created for the record.
    EXPECT_EQ(read_bytes(record()), kRecordText);
    if (c.factory_template) {
      // The template is a starting text shared by the profiles of this install, so applying a
      // selection must not alter it.
      EXPECT_EQ(read_bytes(factory_template()), *c.factory_template);
    }
  }
}

TEST_F(InstallerSelectionTest, EachProfileGetsTheSelectionOnce) {
  write(root() / "install_meta.json", kMeta);
  EXPECT_TRUE(apply());
  EXPECT_FALSE(apply());
  // The install root stays the same and the new profile has no record, so the selection counts as
  // new there.
  use_profile("second-user");
  EXPECT_FALSE(fs::exists(settings()));
  EXPECT_TRUE(apply());
  EXPECT_EQ(load_env_file(settings())["ZOREL_CARA_TONO"], "rosado");
  EXPECT_FALSE(apply());
}

// The settings are written before the record: when the record cannot be
// written, the failure reaches the caller and the next attempt applies the
// selection again.
TEST_F(InstallerSelectionTest, RecordFailureGoesToTheCallerAfterTheSettings) {
  write(root() / "install_meta.json", kMeta);
  // The record's folder cannot be created over a regular file, while the settings lie under
  // .config and can still be written.
  write(profile_ / ".zorel", "a file where the identity folder belongs");
  EXPECT_ANY_THROW(apply());
  EXPECT_EQ(load_env_file(settings())["QOR_ORGANISMO_NOMBRE"], "Luna");
  fs::remove(profile_ / ".zorel");
  // The settings already hold Luna, yet this counts as an application, because only the record
  // tells that a selection is done. Writing the same values twice does no harm.
  EXPECT_TRUE(apply());
  EXPECT_EQ(read_bytes(record()), kRecordText);
}

}  // namespace
}  // namespace zorel

#include "profile/appearance.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorel {
namespace {

// The installer, the environment and the window trim and then cut; the
// console falls back to the default before it cuts. Both orders must give
// the same name for every input, so one table serves both. The wizard's
// forms trim again after the cut; the installer's keeps a blank the cut
// leaves, as its record holds the name so.
TEST(AppearanceName, TrimmedCutByCharactersWithFallback) {
  struct Case {
    const char* name;
    std::string input, expected;
    // What the installer's form gives, where it differs.
    std::optional<std::string> installer = std::nullopt;
  };
  const Case cases[] = {
      {"plain", "Luna", "Luna"},
      {"accented letters are one character each", "Ñandú", "Ñandú"},
      {"white space around", " \t Ñandú \n", "Ñandú"},
      {"non-breaking and ideographic spaces trimmed", "\u00A0\u3000Luna\u202F", "Luna"},
      {"20 characters cut to 14", "Abcdefghijklmnopqrst", "Abcdefghijklmn"},
      {"14 two-byte characters are not a 14-byte cut", "ÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑ", "ÑÑÑÑÑÑÑÑÑÑÑÑÑÑ"},
      {"emoji are never split", "🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙", "🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙"},
      {"mixed text and emoji", "Ñandú 🐦 del río grande", "Ñandú 🐦 del rí"},
      // Spaces inside the first 14 characters stay; one the cut leaves at
      // the end goes.
      {"cut trimmed again", "Ana María del Carmen", "Ana María del", "Ana María del "},
      {"spaces inside stay", "Ana  María", "Ana  María"},
      {"a combining mark counts as a character", "aaaaaaaaaaaaae\u0301", "aaaaaaaaaaaaae"},
      {"empty", "", "Animalito"},
      {"spaces only", "      ", "Animalito"},
      {"non-breaking spaces only", "\u00A0\u00A0", "Animalito"},
  };
  const struct {
    const char* name;
    std::function<std::string(std::string_view)> fn;
    bool installer;
  } forms[] = {{"normalize_name", normalize_name, true},
               {"wizard_name", wizard_name, false},
               {"console_name", console_name, false}};
  for (const auto& form : forms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(form.name) + ": " + c.name);
      EXPECT_EQ(form.fn(c.input), form.installer && c.installer ? *c.installer : c.expected);
    }
  }
}

TEST(AppearanceTone, NormalizeToneAcceptsAnyValue) {
  struct Case {
    std::optional<std::string> input;
    const char* expected;
  };
  const Case cases[] = {
      {"moreno", "cafe"},
      {" MORENO ", "cafe"},
      {" CAFE ", "cafe"},
      {"Negro", "negro"},
      {"celeste\u00A0", "celeste"},
      {"", "blanco"},
      {std::nullopt, "blanco"},
      {"   ", "blanco"},
      {"violeta", "blanco"},
      {"cafe con leche", "blanco"},
      {"ＣＡＦＥ", "blanco"},  // full-width letters are other letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input ? "\"" + *c.input + "\"" : std::string("absent"));
    EXPECT_EQ(normalize_tone(c.input), c.expected);
  }
  for (std::string_view tone : TONOS) EXPECT_EQ(normalize_tone(std::string(tone)), tone);
}

TEST(AppearanceTone, ConsoleAcceptsOnlyTheSixNames) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"Cafe", "cafe"}, {" NEGRO ", "negro"}, {"rosado", "rosado"},
      {"moreno", "blanco"},  // the old name is not translated here
      {"", "blanco"},       {"x", "blanco"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(console_tone(c.input), c.expected);
  }
}

TEST(AppearanceGender, EachSourceHasItsOwnRule) {
  struct Case {
    const char* name;
    std::optional<std::string> input;
    const char* choice;   // installer, window
    const char* free;     // environment
    const char* console;  // console answer (absent = empty line)
  };
  const Case cases[] = {
      {"absent", std::nullopt, "masculino", "masculino", "masculino"},
      {"empty", "", "masculino", "masculino", "masculino"},
      {"capitals and a trailing space", "FEMENINO ", "femenino", "femenino", "femenino"},
      {"masculino", "Masculino", "masculino", "masculino", "masculino"},
      {"another word", "Otro", "masculino", "otro", "masculino"},
      {"Unicode lower case", "ÑANDÚ", "masculino", "ñandú", "masculino"},
      {"short forms", "F", "masculino", "f", "femenino"},
      {"short m", " m ", "masculino", "m", "masculino"},
      // Non-empty, so no default is taken; trimming then leaves nothing.
      {"spaces only", "   ", "masculino", "", "masculino"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_gender_choice(c.input), c.choice);
    EXPECT_EQ(normalize_gender_free(c.input), c.free);
    EXPECT_EQ(console_gender(c.input.value_or("")), c.console);
  }
}

// Both writers give the same keys and values; the place of the interface
// profile is the one difference, and it decides the order of the lines
// appended to a file that lacks the keys.
TEST(AppearanceSettings, SameValuesEachWriterInItsOrder) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  const Appearance a{"Ñandú", "femenino", "cafe"};
  struct Case {
    const char* name;
    AppearanceWriter writer;
    Entries expected;
  };
  const Case cases[] = {
      {"installer: profile after the appearance", AppearanceWriter::installer,
       {{"QOR_ORGANISMO_NOMBRE", "Ñandú"}, {"QOR_ORGANISMO_LABEL", "Ñandú"},
        {"ZOREL_CARA_GENERO", "femenino"}, {"ZOREL_CARA_TONO", "cafe"},
        {"ZOREL_UI_PERFIL", "limpio"}, {"ZOREL_DISPLAY", "desktop"}}},
      {"wizard: profile third", AppearanceWriter::wizard,
       {{"QOR_ORGANISMO_NOMBRE", "Ñandú"}, {"QOR_ORGANISMO_LABEL", "Ñandú"},
        {"ZOREL_UI_PERFIL", "limpio"}, {"ZOREL_CARA_GENERO", "femenino"},
        {"ZOREL_CARA_TONO", "cafe"}, {"ZOREL_DISPLAY", "desktop"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings settings = appearance_settings(a, c.writer);
    EXPECT_EQ(Entries(settings.begin(), settings.end()), c.expected);
  }
}

}  // namespace
}  // namespace zorel

/*
 * Runs the first-run wizard on a temporary profile and compares the settings file it leaves, byte
 * for byte, and the text it put on the console. Answers can come from environment variables, a
 * toolkit window or console questions, in that order of preference, and a settings file that is
 * already there is left alone. WizardTest supplies the folders and a cleared environment,
 * ScriptedConsole the typed answers, and the toolkit callback returns either null, which sends the
 * questions to the console, or a FakeToolkit. The WizardWindow tests need no folders: they call
 * run_wizard_window directly and look at the Appearance it returns.
 */
#include "profile/wizard.h"

#include <gtest/gtest.h>

#include "support/fake_toolkit.h"
#include "support/text_files.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "gui/toolkit.h"
#include "platform/env.h"
#include "platform/file.h"
#include "profile/locations.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

using test_support::lines;
using test_support::read_bytes;

// Answers given in advance; the input ends after the last one.
class ScriptedConsole final : public QuestionConsole {
 public:
  // An empty list with has_input true is an input already at its end, and the wizard then takes
  // the defaults. has_input false is no standard input at all, and asking then throws.
  explicit ScriptedConsole(std::vector<std::string> answers, bool has_input = true)
      : answers_(answers.begin(), answers.end()), has_input_(has_input) {}
  bool has_input() override { return has_input_; }
  void write(std::string_view text) override { written += text; }
  // An empty string is a real answer, while nullopt means the end of the input. With {"Pepe"} the
  // first call gives "Pepe" and the second nullopt.
  std::optional<std::string> read_line() override {
    if (answers_.empty()) return std::nullopt;
    std::string a = std::move(answers_.front());
    answers_.pop_front();
    return a;
  }
  // Everything written, joined in order with nothing added between the pieces, so a test can
  // compare the whole dialogue at once.
  std::string written;

 private:
  std::deque<std::string> answers_;
  bool has_input_;
};

// SetUp and TearDown both walk this list, so a variable that a test sets has to be named here or
// it leaks into the next test.
const char* const kEnvNames[] = {"ZOREL_NOMBRE", "ZOREL_CARA_GENERO", "ZOREL_CARA_TONO"};

// A temporary user config folder and factory folder; the three wizard
// variables are cleared for the test and put back afterwards.
class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The cast comes before the shift because shifting a 32-bit value by 32 bits is undefined. The
    // two draws give each test a folder name that parallel runs will hardly share.
    const unsigned long long tag = (static_cast<unsigned long long>(rd()) << 32) | rd();
    dir_ = fs::temp_directory_path() / ("zorel-wizard-" + std::to_string(tag));
    // The factory folder is not created, so the wizard finds no template unless a test writes one.
    fs::create_directories(cfg());
    for (const char* name : kEnvNames) {
      // Read before it is unset. The optional keeps "not set" apart from "set to empty", which
      // TearDown must restore differently.
      saved_.emplace_back(name, platform::get_env(name));
      platform::unset_env(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        platform::set_env(name, *value);
      else
        platform::unset_env(name);
    }
    // With an error_code a folder that cannot be removed does not throw out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path cfg() const { return dir_ / "cfg"; }
  fs::path settings() const { return cfg() / SETTINGS_FILE_NAME; }
  fs::path factory_template() const { return dir_ / "factory" / SETTINGS_FILE_NAME; }

  // The whole file expected when there is no factory template. The name fills two keys, the
  // interface profile and display are fixed, and the arguments are the values after normalising,
  // not as typed.
  static std::string six_lines(const std::string& nombre, const std::string& genero, const std::string& tono) {
    return lines({"QOR_ORGANISMO_NOMBRE=" + nombre, "QOR_ORGANISMO_LABEL=" + nombre, "ZOREL_UI_PERFIL=limpio",
                  "ZOREL_CARA_GENERO=" + genero, "ZOREL_CARA_TONO=" + tono, "ZOREL_DISPLAY=desktop"});
  }

  fs::path dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

const std::string kHeader = std::string(WIZARD_CONSOLE_HEADER) + platform::kLineEnd;

// No window can be shown: the questions go to the console.
gui::Toolkit* no_toolkit() { return nullptr; }

TEST_F(WizardTest, ExistingSettingsFileMeansNothingAskedOrWritten) {
  // The content has none of the wizard's keys: that the file exists is enough to stop the wizard,
  // whatever it holds.
  platform::write_file(settings(), "MIO=1\n");
  ScriptedConsole console({"Luna", "f", "negro"});
  first_run_wizard(cfg(), factory_template(), console, no_toolkit);
  EXPECT_EQ(read_bytes(settings()), "MIO=1\n");
  EXPECT_EQ(console.written, "");
  // Not even a missing standard input matters then.
  ScriptedConsole no_input({}, /*has_input=*/false);
  EXPECT_NO_THROW(first_run_wizard(cfg(), factory_template(), no_input, no_toolkit));
}

TEST_F(WizardTest, EnvironmentShortcutAsksNothing) {
  struct Case {
    const char* name;
    // nullopt leaves the variable unset and "" sets it to empty; both must lead to the default for
    // gender and tone.
    std::optional<std::string> nombre, genero, tono;
    std::string expected_nombre, expected_genero, expected_tono;
  };
  // The name is trimmed before it is cut: cutting first would spend one of the 14 places on the
  // leading space. The limit counts characters, not bytes: "Ñandúñandúñand" has 14 characters but
  // 19 bytes in UTF-8. Unlike the console, this route keeps "otro" as a gender and turns "moreno"
  // into "cafe".
  const Case cases[] = {
      {"name only", "Luna", std::nullopt, std::nullopt, "Luna", "masculino", "blanco"},
      {"spaces only take the default name", "   ", std::nullopt, std::nullopt, "Animalito", "masculino", "blanco"},
      {"name cut to 14 characters", " Ñandúñandúñandúñandú ", std::nullopt, std::nullopt, "Ñandúñandúñand",
       "masculino", "blanco"},
      {"emoji never split", "🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙", std::nullopt, std::nullopt,
       "🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙🦙", "masculino", "blanco"},
      {"any gender word, lower-cased", "Luna", " Otro ", " MORENO ", "Luna", "otro", "cafe"},
      {"empty gender and tone take the defaults", "Luna", "", "", "Luna", "masculino", "blanco"},
      {"unknown tone", "Luna", "FEMENINO", "violeta", "Luna", "femenino", "blanco"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file of the previous row would make the wizard return without doing anything.
    fs::remove(settings());
    const std::pair<const char*, const std::optional<std::string>*> vars[] = {
        {"ZOREL_NOMBRE", &c.nombre}, {"ZOREL_CARA_GENERO", &c.genero}, {"ZOREL_CARA_TONO", &c.tono}};
    // A row without a value has to unset the variable, or it would see what an earlier row set. In
    // **value the first star follows the pointer and the second opens the optional.
    for (const auto& [name, value] : vars) {
      if (*value)
        ASSERT_TRUE(platform::set_env(name, **value));
      else
        platform::unset_env(name);
    }
    // With no input, a question would end in an exception, so a normal return also shows that
    // nothing was asked.
    ScriptedConsole console({}, /*has_input=*/false);
    first_run_wizard(cfg(), factory_template(), console, no_toolkit);
    EXPECT_EQ(console.written, "");
    EXPECT_EQ(read_bytes(settings()), six_lines(c.expected_nombre, c.expected_genero, c.expected_tono));
  }
}

TEST_F(WizardTest, ConsoleQuestionsTakeTheAnswersGivenBeforeTheInputEnds) {
  const std::string p1 = WIZARD_PROMPT_NOMBRE, p2 = WIZARD_PROMPT_GENERO, p3 = WIZARD_PROMPT_TONO;
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    std::string shown;
    std::string nombre, genero, tono;
  };
  // A prompt is written before its answer is read, so the question that meets the end of the input
  // still shows: after "Pepe" the gender prompt appears but the tone prompt does not. The
  // non-breaking space is trimmed like a plain one. "otro" and "moreno" fall back to the defaults
  // here, though the environment route accepts both.
  const Case cases[] = {
      {"all answered", {" Ñandú ", "F", "Cafe"}, kHeader + p1 + p2 + p3, "Ñandú", "femenino", "cafe"},
      {"empty answers take the defaults", {"", "", ""}, kHeader + p1 + p2 + p3, "Animalito", "masculino", "blanco"},
      {"spaces only", {" \u00A0 ", "  ", " "}, kHeader + p1 + p2 + p3, "Animalito", "masculino", "blanco"},
      {"20 characters cut to 14", {"Abcdefghijklmnopqrst", "m", "NEGRO"}, kHeader + p1 + p2 + p3, "Abcdefghijklmn",
       "masculino", "negro"},
      {"other words", {"Luna", "otro", "moreno"}, kHeader + p1 + p2 + p3, "Luna", "masculino", "blanco"},
      {"input ends after the name", {"Pepe"}, kHeader + p1 + p2, "Pepe", "masculino", "blanco"},
      {"input ends after the gender", {"Pepa", "femenino"}, kHeader + p1 + p2 + p3, "Pepa", "femenino", "blanco"},
      {"input already at its end", {}, kHeader + p1, "Animalito", "masculino", "blanco"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(settings());
    ScriptedConsole console(c.answers);
    first_run_wizard(cfg(), factory_template(), console, no_toolkit);
    EXPECT_EQ(console.written, c.shown);
    EXPECT_EQ(read_bytes(settings()), six_lines(c.nombre, c.genero, c.tono));
  }
}

TEST_F(WizardTest, EmptyNombreVariableIsNoShortcut) {
  ASSERT_TRUE(platform::set_env("ZOREL_NOMBRE", ""));
  ASSERT_TRUE(platform::set_env("ZOREL_CARA_TONO", "negro"));
  // One answer makes the input end at the gender question. The tone is then never asked, and a
  // variable wrongly used as its default would show as "negro".
  ScriptedConsole console({"Luna"});
  first_run_wizard(cfg(), factory_template(), console, no_toolkit);
  EXPECT_EQ(console.written.substr(0, kHeader.size()), kHeader);
  // The tone variable belongs to the shortcut only.
  EXPECT_EQ(read_bytes(settings()), six_lines("Luna", "masculino", "blanco"));
}

TEST_F(WizardTest, NoStandardInputFailsAndWritesNothing) {
  ScriptedConsole console({}, /*has_input=*/false);
  // With no variable, no window and no input, nothing can supply an answer. An input that is
  // merely at its end would write the defaults instead.
  EXPECT_THROW(first_run_wizard(cfg(), factory_template(), console, no_toolkit), std::runtime_error);
  EXPECT_FALSE(fs::exists(settings()));
}

TEST_F(WizardTest, FactoryTemplateKeepsItsLinesAndOrder) {
  fs::create_directories(factory_template().parent_path());
  // The template puts the tone before the name, lacks four of the six keys and has two lines
  // foreign to the wizard. Known keys must change in place, and the missing four follow at the end
  // in their usual order.
  platform::write_file(factory_template(), lines({"# Ajustes de fábrica", "ZOREL_CARA_TONO=blanco",
                                                  "QOR_ORGANISMO_NOMBRE=Animalito", "QOR_PUERTO=9100"}));
  ScriptedConsole console({"Luna", "f", "rosado"});
  first_run_wizard(cfg(), factory_template(), console, no_toolkit);
  EXPECT_EQ(read_bytes(settings()),
            lines({"# Ajustes de fábrica", "ZOREL_CARA_TONO=rosado", "QOR_ORGANISMO_NOMBRE=Luna", "QOR_PUERTO=9100",
                   "QOR_ORGANISMO_LABEL=Luna", "ZOREL_UI_PERFIL=limpio", "ZOREL_CARA_GENERO=femenino",
                   "ZOREL_DISPLAY=desktop"}));
}

using test_support::FakeToolkit;

TEST(WizardWindow, ShowsTheQuestionsWithTheirChoices) {
  FakeToolkit tk;
  tk.then_press(FakeToolkit::Button::wizard_ok);
  // An empty result means the window failed, and the texts read below would then prove nothing, so
  // the test stops here.
  ASSERT_TRUE(run_wizard_window(tk));
  const gui::WizardWindowTexts& t = tk.wizard().texts;
  EXPECT_EQ(t.window_title, "ZOREL — Primer arranque");
  EXPECT_EQ(t.name_label, "Nombre del animalito (máx. 14):");
  EXPECT_EQ(t.name_initial, "Animalito");
  EXPECT_EQ(t.gender_label, "Género de la cara:");
  EXPECT_EQ(t.genders, (std::vector<std::string>{"masculino", "femenino"}));
  EXPECT_EQ(t.gender_initial, "masculino");
  EXPECT_EQ(t.tone_label, "Tono de piel:");
  EXPECT_EQ(t.tones, (std::vector<std::string>{"blanco", "celeste", "rosado", "amarillo", "cafe", "negro"}));
  EXPECT_EQ(t.tone_initial, "blanco");
  EXPECT_EQ(t.button, "Iniciar ZOREL");
  EXPECT_TRUE(tk.wizard().closed);
}

TEST(WizardWindow, AcceptedAnswersAreNormalised) {
  struct Case {
    const char* name;
    std::string typed, gender, tone;
    Appearance expected;
  };
  // The window differs from both other routes: "otro" becomes "masculino" as on the console, but
  // "moreno" becomes "cafe" as from the environment.
  const Case cases[] = {
      {"as offered", "Luna", "femenino", "rosado", {"Luna", "femenino", "rosado"}},
      {"20 characters cut to 14", " Abcdefghijklmnopqrst ", "masculino", "negro",
       {"Abcdefghijklmn", "masculino", "negro"}},
      {"nothing typed", "   ", "femenino", "cafe", {"Animalito", "femenino", "cafe"}},
      {"choices outside the lists", "Luna", " Otro ", " MORENO ", {"Luna", "masculino", "cafe"}},
      {"choices trimmed and lower-cased", "Luna", " FEMENINO ", "Violeta", {"Luna", "femenino", "blanco"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolkit tk;
    // The step is queued ahead of the press so that the values are in place when the button is
    // used. It captures by reference, which holds because c and tk outlive the call below.
    tk.then([&] {
        tk.wizard().name = c.typed;
        tk.wizard().gender = c.gender;
        tk.wizard().tone = c.tone;
      })
        .then_press(FakeToolkit::Button::wizard_ok);
    // An empty optional never equals an Appearance, so this also checks that the window did not
    // fail.
    EXPECT_EQ(run_wizard_window(tk), c.expected);
    EXPECT_TRUE(tk.wizard().closed);
    EXPECT_TRUE(tk.escaped.empty());
  }
}

// A window that was used, even closed without an answer, is the wizard's
// only question: the console is not asked and the defaults are written. A
// window that cannot be built leaves the questions to the console.
// Loading a window toolkit costs time: a start that asks nothing never
// loads one.
TEST_F(WizardTest, ToolkitIsLoadedOnlyWhenTheWindowIsNeeded) {
  int asked = 0;
  // Counts the requests for a toolkit and returns null, so that a request that does happen goes on
  // to the console questions.
  const auto counting = [&]() -> gui::Toolkit* {
    ++asked;
    return nullptr;
  };
  ScriptedConsole console({"Luna", "f", "negro"});
  platform::set_env("ZOREL_NOMBRE", "Luna");
  first_run_wizard(cfg(), factory_template(), console, counting);
  EXPECT_EQ(asked, 0) << "environment shortcut";
  // The file written by the first call is now there, and the name variable is still set.
  first_run_wizard(cfg(), factory_template(), console, counting);
  EXPECT_EQ(asked, 0) << "settings file already there";
  // The variable and the file each keep the toolkit from being asked for, so both must go before
  // the last call.
  platform::unset_env("ZOREL_NOMBRE");
  fs::remove(settings());
  first_run_wizard(cfg(), factory_template(), console, counting);
  EXPECT_EQ(asked, 1) << "the questions";
}

TEST_F(WizardTest, UsedWindowMeansNoConsoleQuestion) {
  {
    FakeToolkit tk;
    tk.then_press(FakeToolkit::Button::wizard_close_box);
    // These answers all differ from the defaults, so the settings file tells which source was
    // used.
    ScriptedConsole console({"Luna", "f", "negro"});
    first_run_wizard(cfg(), factory_template(), console, [&] { return &tk; });
    EXPECT_EQ(console.written, "");
    EXPECT_EQ(read_bytes(settings()), six_lines("Animalito", "masculino", "blanco"));
  }
  fs::remove(settings());
  {
    FakeToolkit tk;
    tk.fail_create = true;
    ScriptedConsole console({"Luna", "f", "negro"});
    first_run_wizard(cfg(), factory_template(), console, [&] { return &tk; });
    EXPECT_EQ(read_bytes(settings()), six_lines("Luna", "femenino", "negro"));
  }
}

TEST(WizardWindow, ClosedWithoutAcceptingGivesTheDefaults) {
  FakeToolkit tk;
  tk.then([&] { tk.wizard().name = "Luna"; }).then_press(FakeToolkit::Button::wizard_close_box);
  // The typed "Luna" is dropped. The result is a default Appearance and not nullopt, because
  // nullopt would send the questions to the console.
  EXPECT_EQ(run_wizard_window(tk), Appearance{});
  EXPECT_TRUE(tk.wizard().closed);
}

TEST(WizardWindow, AnyFailureLeavesTheQuestionsToTheConsole) {
  struct Case {
    const char* name;
    bool fail_create, fail_run, fail_close;
  };
  const Case cases[] = {
      {"window cannot be built", true, false, false},
      {"loop cannot run", false, true, false},
      {"window cannot be closed", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeToolkit tk;
    tk.fail_create = c.fail_create;
    tk.fail_run = c.fail_run;
    tk.failing_closes = c.fail_close ? 1 : 0;
    // OK is queued in each case, so even an accepted answer is given up when the window then
    // cannot be closed.
    tk.then_press(FakeToolkit::Button::wizard_ok);
    EXPECT_EQ(run_wizard_window(tk), std::nullopt);
    EXPECT_TRUE(tk.escaped.empty());
  }
}

}  // namespace
}  // namespace zorel

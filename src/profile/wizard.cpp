#include "profile/wizard.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "gui/toolkit.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/file.h"
#include "profile/locations.h"
#include "profile/settings.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

class StandardConsole final : public QuestionConsole {
 public:
  bool has_input() override { return platform::stdin_available(); }
  void write(std::string_view text) override { platform::write_stdout(text); }
  std::optional<std::string> read_line() override { return platform::read_stdin_line(); }
};

// A variable that is set but empty counts as not set.
std::optional<std::string> env_value(std::string_view name) {
  auto value = platform::get_env(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

inline constexpr const char* kNameLabel = "Nombre del animalito (máx. 14):";
inline constexpr const char* kGenderLabel = "Género de la cara:";
inline constexpr const char* kToneLabel = "Tono de piel:";
inline constexpr const char* kStartButton = "Iniciar ZOREL";

gui::WizardWindowTexts wizard_texts() {
  gui::WizardWindowTexts t;
  t.window_title = WIZARD_TITLE;
  t.name_label = kNameLabel;
  t.name_initial = DEFAULT_NOMBRE;
  // The label says so: the field takes no more.
  t.name_max_chars = NOMBRE_MAX;
  t.gender_label = kGenderLabel;
  t.genders = {"masculino", "femenino"};
  t.gender_initial = DEFAULT_GENERO;
  t.tone_label = kToneLabel;
  t.tones.assign(TONOS.begin(), TONOS.end());
  t.tone_initial = DEFAULT_TONO;
  t.button = kStartButton;
  return t;
}

// The wizard's window; nothing when it cannot be shown (no toolkit loads,
// no display), and the questions then go to the console.
std::optional<Appearance> ask_in_window(gui::Toolkit* tk) {
  if (!tk) return std::nullopt;
  return run_wizard_window(*tk);
}

}  // namespace

std::optional<Appearance> run_wizard_window(gui::Toolkit& toolkit) {
  struct State {
    gui::WizardWindow* window = nullptr;
    std::optional<Appearance> accepted;
    bool failed = false;
  };
  auto state = std::make_shared<State>();
  try {
    gui::WizardWindowHandlers handlers;
    handlers.on_ok = [state] {
      try {
        // The field already takes no more than the longest name; the cut
        // here is for a backend that could not keep to it.
        Appearance a;
        a.nombre = wizard_name(state->window->name_text());
        a.genero = normalize_gender_choice(state->window->gender_value());
        a.tono = normalize_tone(state->window->tone_value());
        state->accepted = a;
        state->window->close();
      } catch (...) {
        // A window that cannot be read is a window that failed: the
        // console asks instead.
        state->failed = true;
        try {
          state->window->close();
        } catch (...) {
        }
      }
    };
    handlers.on_close = [state] {
      try {
        state->window->close();
      } catch (...) {
        state->failed = true;
      }
    };
    auto window = toolkit.create_wizard_window(wizard_texts(), std::move(handlers));
    state->window = window.get();
    toolkit.run(*window);
    state->window = nullptr;
  } catch (...) {
    // Whatever keeps the window from being built or run, the questions go
    // to the console.
    return std::nullopt;
  }
  if (state->failed) return std::nullopt;
  // Closing the window without accepting still counts as an answer: the
  // defaults.
  return state->accepted.value_or(Appearance{});
}

QuestionConsole& standard_console() {
  static StandardConsole console;
  return console;
}

std::optional<Appearance> appearance_from_environment() {
  const auto nombre = env_value("ZOREL_NOMBRE");
  if (!nombre) return std::nullopt;
  Appearance a;
  a.nombre = wizard_name(*nombre);
  a.genero = normalize_gender_free(env_value("ZOREL_CARA_GENERO"));
  a.tono = normalize_tone(env_value("ZOREL_CARA_TONO"));
  return a;
}

Appearance ask_on_console(QuestionConsole& console) {
  // Without any standard input nobody can answer, and the defaults were
  // never chosen by anyone: the start stops and says so.
  if (!console.has_input())
    throw std::runtime_error(
        "No hay entrada estándar para preguntar el nombre, el género y el tono del animalito.");
  Appearance a;
  console.write(std::string(WIZARD_CONSOLE_HEADER) + platform::kLineEnd);
  const auto ask = [&](const char* prompt) {
    console.write(prompt);
    return console.read_line();
  };
  // The end of input skips the remaining questions; the answers given so
  // far stand.
  const auto nombre = ask(WIZARD_PROMPT_NOMBRE);
  if (!nombre) return a;
  a.nombre = console_name(*nombre);
  const auto genero = ask(WIZARD_PROMPT_GENERO);
  if (!genero) return a;
  a.genero = console_gender(*genero);
  const auto tono = ask(WIZARD_PROMPT_TONO);
  if (!tono) return a;
  a.tono = console_tone(*tono);
  return a;
}

void first_run_wizard(const fs::path& cfg_dir, const fs::path& template_env) {
  first_run_wizard(cfg_dir, template_env, standard_console(), gui::toolkit);
}

void first_run_wizard(const fs::path& cfg_dir, const fs::path& template_env, QuestionConsole& console,
                      const std::function<gui::Toolkit*()>& toolkit) {
  const fs::path settings_path = cfg_dir / SETTINGS_FILE_NAME;
  if (fs::is_regular_file(settings_path)) return;

  Appearance a;
  if (auto from_env = appearance_from_environment())
    a = *from_env;
  else if (auto from_window = ask_in_window(toolkit()))
    a = *from_window;
  else
    a = ask_on_console(console);

  std::optional<fs::path> base;
  if (fs::is_regular_file(template_env)) base = template_env;
  write_env_file(settings_path, appearance_settings(a, AppearanceWriter::wizard), base);
}

}  // namespace zorel

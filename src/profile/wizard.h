// The first-run wizard: the organism's name, face gender and skin tone asked
// once, while the profile has no settings file yet.
#ifndef ZOREL_PROFILE_WIZARD_H_
#define ZOREL_PROFILE_WIZARD_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "profile/appearance.h"

namespace zorel {

namespace gui {
class Toolkit;
}

inline constexpr const char* WIZARD_TITLE = "ZOREL — Primer arranque";
inline constexpr const char* WIZARD_CONSOLE_HEADER = "=== ZOREL — Primer arranque ===";
inline constexpr const char* WIZARD_PROMPT_NOMBRE = "Nombre del animalito [Animalito]: ";
inline constexpr const char* WIZARD_PROMPT_GENERO = "Género [masculino/femenino] [masculino]: ";
inline constexpr const char* WIZARD_PROMPT_TONO =
    "Tono de piel ['blanco', 'celeste', 'rosado', 'amarillo', 'cafe', 'negro'] [blanco]: ";

/// Where the console questions are asked. The launcher uses its own
/// standard streams; tests put their own answers in.
class QuestionConsole {
 public:
  virtual ~QuestionConsole() = default;
  /// Whether there is a standard input at all (one at its end counts).
  virtual bool has_input() = 0;
  virtual void write(std::string_view text) = 0;
  /// One line without its line end; nothing at the end of input.
  virtual std::optional<std::string> read_line() = 0;
};

/// Asks in the wizard's window on `toolkit` and runs its loop until the
/// window closes: the accepted answers, the defaults when the window was
/// closed without accepting, nothing when the window could not be built,
/// run or read (the console asks instead).
std::optional<Appearance> run_wizard_window(gui::Toolkit& toolkit);

/// The launcher's standard output and standard input.
QuestionConsole& standard_console();

/// The appearance from ZOREL_NOMBRE, ZOREL_CARA_GENERO and ZOREL_CARA_TONO;
/// nothing when ZOREL_NOMBRE is unset or empty.
std::optional<Appearance> appearance_from_environment();

/// Asks the three questions on `console`. An input that ends early leaves
/// the remaining answers at their defaults. Throws std::runtime_error when
/// there is no input to ask on.
Appearance ask_on_console(QuestionConsole& console);

/// When `cfg_dir` holds no organismo.env, takes the appearance from the
/// environment, else from the window, else from the console, and writes
/// the settings file from `template_env` (when it exists) with it. Failures
/// (no standard input to ask on, the write) throw.
void first_run_wizard(const std::filesystem::path& cfg_dir, const std::filesystem::path& template_env);
/// The same with the questions on `console` and the window on the toolkit
/// `toolkit` gives (none when null). It is asked only when the window is
/// needed: loading a toolkit costs every start that never shows one.
void first_run_wizard(const std::filesystem::path& cfg_dir, const std::filesystem::path& template_env,
                      QuestionConsole& console, const std::function<gui::Toolkit*()>& toolkit);

}  // namespace zorel

#endif  // ZOREL_PROFILE_WIZARD_H_

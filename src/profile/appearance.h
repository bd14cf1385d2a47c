// The organism's appearance as a user or the installer supplies it: a name,
// a face gender and a skin tone, each brought into the form the engine
// understands.
#ifndef ZOREL_PROFILE_APPEARANCE_H_
#define ZOREL_PROFILE_APPEARANCE_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "profile/settings.h"

namespace zorel {

inline constexpr const char* DEFAULT_NOMBRE = "Animalito";
inline constexpr const char* DEFAULT_GENERO = "masculino";
inline constexpr const char* DEFAULT_TONO = "blanco";
/// The skin tones, in the order the choices are offered.
inline constexpr std::array<std::string_view, 6> TONOS = {"blanco", "celeste", "rosado",
                                                          "amarillo", "cafe", "negro"};
/// The longest name, in characters (code points).
inline constexpr std::size_t NOMBRE_MAX = 14;

/// The three working values of an appearance.
struct Appearance {
  std::string nombre = DEFAULT_NOMBRE;
  std::string genero = DEFAULT_GENERO;
  std::string tono = DEFAULT_TONO;
  bool operator==(const Appearance&) const = default;
};

bool is_tone(std::string_view value);

/// Who writes an appearance into the settings file. Both write the same
/// keys with the same values; only where ZOREL_UI_PERFIL stands among them
/// differs, which shows when the keys are appended to a file that lacks
/// them.
enum class AppearanceWriter { installer, wizard };

/// The settings an appearance is written as: the name (as name and as
/// label), the face gender and tone, "limpio" and "desktop", in the order
/// `writer` uses.
Settings appearance_settings(const Appearance& a, AppearanceWriter writer);

/// Any value to a tone: "blanco" when absent or empty; else trimmed and
/// lower-cased, the old "moreno" read as "cafe", and anything that is not
/// one of TONOS "blanco".
std::string normalize_tone(const std::optional<std::string>& value);

/// A name from the installer: trimmed, cut to NOMBRE_MAX characters,
/// DEFAULT_NOMBRE when nothing is left. The installer's record keeps the
/// name so, and a selection is told from the next by it: a blank the cut
/// leaves at the end stays.
std::string normalize_name(std::string_view value);
/// A name the wizard takes, from its window or the environment: the same,
/// and trimmed again after the cut.
std::string wizard_name(std::string_view value);
/// A name typed on the console: trimmed, DEFAULT_NOMBRE when empty, then
/// cut to NOMBRE_MAX characters and trimmed again.
std::string console_name(std::string_view answer);

/// A gender from a closed choice (installer, window): the value or
/// DEFAULT_GENERO when absent or empty, trimmed and lower-cased, and
/// DEFAULT_GENERO unless it is "masculino" or "femenino".
std::string normalize_gender_choice(const std::optional<std::string>& value);
/// A gender from the environment: the value or DEFAULT_GENERO when absent
/// or empty, trimmed and lower-cased; any word is accepted.
std::string normalize_gender_free(const std::optional<std::string>& value);
/// A gender typed on the console: "masculino" and "femenino" as they are,
/// "m" and "f" for short, anything else DEFAULT_GENERO.
std::string console_gender(std::string_view answer);
/// A tone typed on the console: one of TONOS as it is, anything else
/// (the old "moreno" included) DEFAULT_TONO.
std::string console_tone(std::string_view answer);

}  // namespace zorel

#endif  // ZOREL_PROFILE_APPEARANCE_H_

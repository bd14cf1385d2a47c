#include "profile/appearance.h"

#include <algorithm>

#include "platform/text.h"

namespace zorel {
namespace {

std::string trimmed_lower(std::string_view s) { return text::to_lower(text::trim(s)); }

// An absent value and an empty one both take the default.
std::string or_default(const std::optional<std::string>& value, const char* fallback) {
  // Emptiness is judged before any trimming: "   " is passed on and shrinks to nothing only in the
  // caller.
  return value && !value->empty() ? *value : std::string(fallback);
}

}  // namespace

// The match is exact, so callers lower-case first: "cafe" is a tone, "Cafe" is not.
bool is_tone(std::string_view value) {
  return std::find(TONOS.begin(), TONOS.end(), value) != TONOS.end();
}

std::string normalize_tone(const std::optional<std::string>& value) {
  std::string tone = trimmed_lower(or_default(value, DEFAULT_TONO));
  // Older versions called this tone "moreno"; profiles and installers
  // that still say so keep their colour.
  if (tone == "moreno") tone = "cafe";
  return is_tone(tone) ? tone : std::string(DEFAULT_TONO);
}

std::string normalize_name(std::string_view value) {
  // Nothing is trimmed after the cut, so a space that lands on the 14th character stays.
  std::string name = text::cut(text::trim(value), NOMBRE_MAX);
  return name.empty() ? std::string(DEFAULT_NOMBRE) : name;
}

std::string wizard_name(std::string_view value) {
  // Trimmed again after the cut, which may end on a blank.
  std::string name = text::trim(text::cut(text::trim(value), NOMBRE_MAX));
  return name.empty() ? std::string(DEFAULT_NOMBRE) : name;
}

std::string console_name(std::string_view answer) {
  std::string name = text::trim(answer);
  if (name.empty()) name = DEFAULT_NOMBRE;
  return text::trim(text::cut(name, NOMBRE_MAX));
}

std::string normalize_gender_choice(const std::optional<std::string>& value) {
  std::string genero = trimmed_lower(or_default(value, DEFAULT_GENERO));
  return genero == "masculino" || genero == "femenino" ? genero : std::string(DEFAULT_GENERO);
}

// No list is checked: "Otro" gives "otro", and "   " gives an empty string.
std::string normalize_gender_free(const std::optional<std::string>& value) {
  return trimmed_lower(or_default(value, DEFAULT_GENERO));
}

std::string console_gender(std::string_view answer) {
  const std::string genero = trimmed_lower(answer);
  if (genero == "masculino" || genero == "m") return "masculino";
  if (genero == "femenino" || genero == "f") return "femenino";
  return DEFAULT_GENERO;
}

std::string console_tone(std::string_view answer) {
  std::string tone = trimmed_lower(answer);
  return is_tone(tone) ? tone : std::string(DEFAULT_TONO);
}

Settings appearance_settings(const Appearance& a, AppearanceWriter writer) {
  Settings out;
  out["QOR_ORGANISMO_NOMBRE"] = a.nombre;
  out["QOR_ORGANISMO_LABEL"] = a.nombre;
  // Just one of the two writer checks holds, so the key is set once: third for the wizard, fifth
  // for the installer.
  if (writer == AppearanceWriter::wizard) out["ZOREL_UI_PERFIL"] = "limpio";
  out["ZOREL_CARA_GENERO"] = a.genero;
  out["ZOREL_CARA_TONO"] = a.tono;
  if (writer == AppearanceWriter::installer) out["ZOREL_UI_PERFIL"] = "limpio";
  out["ZOREL_DISPLAY"] = "desktop";
  return out;
}

}  // namespace zorel

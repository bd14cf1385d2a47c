/*
 * Reads a profile's settings file into an Appearance, treating an empty value like a missing key
 * before each field is normalised.
 */
#include "profile/profile_choice.h"

#include <system_error>

#include "profile/locations.h"
#include "profile/settings.h"

namespace zorel {
namespace {

std::optional<std::string> non_empty(const Settings& s, const char* key) {
  const auto it = s.find(key);
  if (it == s.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<Appearance> profile_appearance(const std::filesystem::path& cfg) {
  const std::filesystem::path file = cfg / SETTINGS_FILE_NAME;
  std::error_code ec;
  // With the error code, a path that cannot be examined gives nothing instead of throwing.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  const Settings s = load_env_file(file);
  Appearance a;
  // The engine shows the name; the label is only its older spelling.
  auto name = non_empty(s, "QOR_ORGANISMO_NOMBRE");
  // The reader has trimmed values, so a name of bare blanks also falls to the label; blanks inside
  // quotes do not.
  if (!name) name = non_empty(s, "QOR_ORGANISMO_LABEL");
  a.nombre = normalize_name(name.value_or(DEFAULT_NOMBRE));
  a.genero = normalize_gender_choice(non_empty(s, "ZOREL_CARA_GENERO"));
  a.tono = normalize_tone(non_empty(s, "ZOREL_CARA_TONO"));
  return a;
}

}  // namespace zorel

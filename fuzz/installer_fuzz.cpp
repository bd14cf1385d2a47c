// The installer's selection: install_meta.json, left by the installer, and
// installer_selection.json, the record of what was applied before.
//
// Input: the bytes of install_meta.json, then after a NUL the bytes of the
// previous installer_selection.json (none when there is no NUL), then after
// another NUL the factory template's bytes (none when there is no NUL).
// Properties:
// - a meta file that is not a strict JSON object does nothing: false, no
//   settings file, the record untouched;
// - otherwise the record holds exactly "version", "nombre", "genero",
//   "tono", in this order, all texts; the name is the meta's name trimmed,
//   cut to 14 characters, "Animalito" when that leaves nothing; the gender
//   one of the two choices; the tone one of the six;
// - the result is true exactly when the previous record is not the same
//   selection, and then the record on disk is the new one and the settings
//   file gives the six overrides back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "profile_files.h"
#include "platform/file.h"
#include "platform/text.h"
#include "profile/appearance.h"
#include "profile/installer_selection.h"
#include "profile/locations.h"
#include "profile/settings.h"

namespace {

using namespace zorel;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The same selection: the same keys with the same values, in any order.
bool same_selection(const Json& a, const Json& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a.items())
    if (!b.contains(key) || b[key] != value) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view in = fuzz::as_text(bytes, size);
  const auto [meta_bytes, rest] = fuzz::split_at_nul(in);
  const auto [previous_bytes, template_bytes] = fuzz::split_at_nul(rest);
  const bool has_previous = in.find('\0') != std::string_view::npos;
  const bool has_template = rest.find('\0') != std::string_view::npos;

  const fs::path root = fuzz::scratch().root() / "instalacion";
  const auto [profile, id_dir, cfg] = fuzz::ProfileFolders();
  const fs::path template_env = root / "app" / "config" / "organismo.env";
  const fs::path record_path = id_dir / INSTALLER_SELECTION_FILE;
  fs::remove_all(root);
  fs::remove_all(profile);
  fs::create_directories(template_env.parent_path());
  fs::create_directories(id_dir);
  platform::write_file(root / INSTALL_META_FILE, meta_bytes);
  if (has_previous) platform::write_file(record_path, previous_bytes);
  if (has_template) platform::write_file(template_env, template_bytes);

  const std::optional<Json> meta = read_json_object_strict(root / INSTALL_META_FILE);
  const std::optional<Json> previous = read_json_object_strict(record_path);
  const bool applied = apply_installer_selection(root, cfg, template_env);

  if (!meta) {
    FUZZ_CHECK(!applied, "applied from a meta file that is no JSON object");
    FUZZ_CHECK(!fs::exists(cfg / "organismo.env"), "settings written from a bad meta file");
    const std::optional<std::string> now = platform::try_read_file(record_path);
    FUZZ_CHECK(has_previous ? now == std::string(previous_bytes) : !now, "record touched");
    return 0;
  }

  const Json record = installer_selection_record(*meta);
  std::string keys;
  for (const auto& [key, value] : record.items()) {
    keys += key + " ";
    FUZZ_CHECK(value.is_string(), record.dump());
  }
  FUZZ_CHECK(keys == "version nombre genero tono ", keys);
  const std::string nombre = record["nombre"].get<std::string>();
  const std::string genero = record["genero"].get<std::string>();
  const std::string tono = record["tono"].get<std::string>();
  FUZZ_CHECK(genero == "masculino" || genero == "femenino", genero);
  FUZZ_CHECK(is_tone(tono), tono);

  std::string wanted_name = DEFAULT_NOMBRE;
  if (const auto it = meta->find("nombre"); it != meta->end() && !json_empty(*it))
    wanted_name = it->is_string() ? it->get<std::string>() : it->dump();
  wanted_name = text::cut(text::trim(wanted_name), NOMBRE_MAX);
  if (wanted_name.empty()) wanted_name = DEFAULT_NOMBRE;
  FUZZ_CHECK(nombre == wanted_name, "name [" + nombre + "] for [" + wanted_name + "]");
  FUZZ_CHECK(text::decode_utf8(nombre).size() <= NOMBRE_MAX, nombre);

  const bool same = previous && same_selection(*previous, record);
  FUZZ_CHECK(applied == !same, std::string("applied ") + (applied ? "yes" : "no") + " " + record.dump());
  if (!applied) {
    FUZZ_CHECK(!fs::exists(cfg / "organismo.env"), "settings written for a selection applied before");
    return 0;
  }

  const std::optional<Json> written = read_json_object_strict(record_path);
  FUZZ_CHECK(written && *written == record, "record on disk " + (written ? written->dump() : "<none>"));
  const Settings settings = load_env_file(cfg / "organismo.env");
  const std::string name_back = fuzz::as_settings_line_reads(nombre);
  FUZZ_CHECK(fuzz::setting(settings, "QOR_ORGANISMO_NOMBRE") == name_back, "name in the settings");
  FUZZ_CHECK(fuzz::setting(settings, "QOR_ORGANISMO_LABEL") == name_back, "label in the settings");
  FUZZ_CHECK(fuzz::setting(settings, "ZOREL_CARA_GENERO") == genero, "gender in the settings");
  FUZZ_CHECK(fuzz::setting(settings, "ZOREL_CARA_TONO") == tono, "tone in the settings");
  FUZZ_CHECK(fuzz::setting(settings, "ZOREL_UI_PERFIL") == "limpio", "profile in the settings");
  FUZZ_CHECK(fuzz::setting(settings, "ZOREL_DISPLAY") == "desktop", "display in the settings");
  return 0;
}

#include "profile/installer_selection.h"

#include <optional>
#include <string>
#include <system_error>

#include "platform/file.h"
#include "profile/appearance.h"
#include "profile/locations.h"
#include "profile/settings.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A member's text, or nothing when it is absent or empty (null, false, 0,
// "", [] and {} all take the default). The installer writes strings; any
// other value is taken in its compact JSON form.
std::optional<std::string> member_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || json_empty(*it)) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Two records are the same selection when they hold the same keys with the
// same values, in whatever order the file lists them.
bool same_record(const Json& a, const Json& b) {
  if (!a.is_object() || !b.is_object() || a.size() != b.size()) return false;
  for (const auto& [key, value] : a.items()) {
    const auto it = b.find(key);
    if (it == b.end() || *it != value) return false;
  }
  return true;
}

// Two-space indentation, non-ASCII as itself, lines ended as every text
// file of this platform, and a final line end.
std::string json_file_text(const Json& record) {
  const std::string dumped = record.dump(2, ' ', false, Json::error_handler_t::replace);
  std::string out;
  for (char c : dumped) {
    if (c == '\n')
      out += platform::kLineEnd;
    else
      out.push_back(c);
  }
  out += platform::kLineEnd;
  return out;
}

}  // namespace

Json installer_selection_record(const Json& meta) {
  Json record = Json::object();
  record["version"] = member_text(meta, "version").value_or("");
  record["nombre"] = normalize_name(member_text(meta, "nombre").value_or(DEFAULT_NOMBRE));
  record["genero"] = normalize_gender_choice(member_text(meta, "genero"));
  record["tono"] = normalize_tone(member_text(meta, "tono"));
  return record;
}

bool apply_installer_selection(const fs::path& root, const fs::path& cfg, const fs::path& template_env) {
  const fs::path meta_path = root / INSTALL_META_FILE;
  std::error_code ec;
  if (!fs::is_regular_file(meta_path, ec)) return false;
  // Unreadable, not UTF-8, a byte-order mark, not JSON, not an object: the
  // installer left nothing usable, and there is nothing to apply.
  const std::optional<Json> meta = read_json_object_strict(meta_path);
  if (!meta) return false;

  const Json record = installer_selection_record(*meta);
  const fs::path id_dir = user_id_dir();
  const fs::path record_path = id_dir / INSTALLER_SELECTION_FILE;
  // A damaged record reads as none, so the selection is applied again.
  if (const std::optional<Json> previous = read_json_object_strict(record_path);
      previous && same_record(*previous, record))
    return false;

  const fs::path settings_path = cfg / SETTINGS_FILE_NAME;
  std::optional<fs::path> base;
  if (fs::is_regular_file(settings_path))
    base = settings_path;
  else if (fs::is_regular_file(template_env))
    base = template_env;
  Appearance chosen;
  chosen.nombre = record["nombre"].get<std::string>();
  chosen.genero = record["genero"].get<std::string>();
  chosen.tono = record["tono"].get<std::string>();
  write_env_file(settings_path, appearance_settings(chosen, AppearanceWriter::installer), base);

  // The record goes last: if it cannot be written, the next preparation
  // still sees the old selection and applies this one again.
  fs::create_directories(id_dir);
  platform::write_file_atomic(record_path, json_file_text(record), ".tmp", /*durable=*/false);
  return true;
}

}  // namespace zorel

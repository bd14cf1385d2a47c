// The identity record's upkeep from whatever identity.json and the
// settings file hold.
//
// Input: the bytes of identity.json, then (after a NUL, when there is one)
// the bytes of organismo.env; without a NUL there is no settings file.
// Properties, after ensure_installation_identity:
// - identity.json reads back as strict JSON, equal to the returned record,
//   with "schema", "installation_id", "organism_id", "name",
//   "cara_genero" and "cara_tono" as texts, and the old record's keys
//   first, in their old order, other keys with their old values;
// - the installation id is the old one (trimmed) when that was a non-empty
//   text, else a fresh version-4 UUID;
// - the organism id and the legacy id follow the decision table, and a
//   fresh id has the opaque form;
// - the settings file then gives QOR_ORGANISMO_ID as the organism id, as
//   far as a line of that file can carry it (line breaks as spaces, outer
//   quotes and white space gone);
// - _oid_sensible agrees with the pattern search
//   "ZOREL_[A-Z0-9_]*[0-9A-F]{12,}" on every id seen.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "profile_files.h"
#include "platform/file.h"
#include "platform/text.h"
#include "profile/appearance.h"
#include "profile/identity.h"
#include "profile/locations.h"
#include "profile/settings.h"

namespace {

using namespace zorel;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

bool reference_sensible(std::string_view oid) {
  const std::string id = text::to_upper(text::trim(oid));
  for (std::string_view legacy : LEGACY_ORGANISM_IDS)
    if (id == legacy) return true;
  if (id.starts_with("ZOREL_DESKTOP_")) return true;
  static const std::regex pattern("ZOREL_[A-Z0-9_]*[0-9A-F]{12,}");
  return std::regex_search(id, pattern);
}

bool opaque_form(const std::string& id) {
  if (id.size() != OPAQUE_ID_PREFIX.size() + OPAQUE_ID_LENGTH || !id.starts_with(OPAQUE_ID_PREFIX))
    return false;
  for (std::size_t i = OPAQUE_ID_PREFIX.size(); i < id.size(); ++i)
    if (OPAQUE_ID_ALPHABET.find(id[i]) == std::string_view::npos) return false;
  return true;
}

bool uuid4_form(const std::string& id) {
  static const std::regex pattern("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(id, pattern);
}

// A member as the decision table reads it: nothing when the member is a
// non-empty value that is not a text (its text form is the code's choice).
std::optional<std::string> string_member(const Json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || json_empty(*it)) return std::string();
  if (!it->is_string()) return std::nullopt;
  return text::trim(it->get_ref<const std::string&>());
}

void check_sensible(const std::string& id) {
  // The standard library's matcher backtracks; long ids are left to the
  // unit tests.
  if (id.size() > 200) return;
  FUZZ_CHECK(_oid_sensible(id) == reference_sensible(id), "sensible? [" + id + "]");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view in = fuzz::as_text(bytes, size);
  const auto [record_bytes, settings_bytes] = fuzz::split_at_nul(in);
  const bool has_settings = in.find('\0') != std::string_view::npos;

  const auto [profile, id_dir, cfg] = fuzz::ProfileFolders();
  fs::remove_all(id_dir);
  fs::remove_all(cfg);
  fs::create_directories(id_dir);
  fs::create_directories(cfg);
  platform::write_file(id_dir / IDENTITY_FILE, record_bytes);
  if (has_settings) platform::write_file(cfg / "organismo.env", settings_bytes);

  const std::optional<Json> old = read_json_object_strict(id_dir / IDENTITY_FILE);
  const Json before = old.value_or(Json::object());
  const Settings settings = has_settings ? parse_env_text(text::sanitize_utf8(settings_bytes)) : Settings();

  const Json record = ensure_installation_identity(cfg);

  const std::optional<Json> on_disk = read_json_object_strict(id_dir / IDENTITY_FILE);
  FUZZ_CHECK(on_disk.has_value(), "identity.json is no strict JSON object");
  FUZZ_CHECK(*on_disk == record, "identity.json differs from the record returned");
  for (const char* key : {"schema", "installation_id", "organism_id", "name", "cara_genero", "cara_tono"}) {
    FUZZ_CHECK(record.contains(key) && record[key].is_string(), std::string("key ") + key);
  }
  FUZZ_CHECK(record["schema"] == IDENTITY_SCHEMA, record.dump());
  FUZZ_CHECK(is_tone(record["cara_tono"].get<std::string>()), record.dump());

  // The old keys first, in their old order; the ones the upkeep does not
  // own keep their values.
  std::vector<std::string> old_keys;
  for (const auto& [key, value] : before.items()) old_keys.push_back(key);
  std::size_t i = 0;
  for (const auto& [key, value] : record.items()) {
    if (i < old_keys.size()) {
      FUZZ_CHECK(key == old_keys[i], "key " + key + " where " + old_keys[i] + " stood");
      static const std::vector<std::string> owned = {"schema", "installation_id", "organism_id", "name",
                                                     "cara_genero", "cara_tono", "legacy_organism_id"};
      if (std::find(owned.begin(), owned.end(), key) == owned.end())
        FUZZ_CHECK(value == before[key], "value of " + key + " changed");
    }
    ++i;
  }

  const std::string installation_id = record["installation_id"].get<std::string>();
  const std::optional<std::string> old_installation = string_member(before, "installation_id");
  if (old_installation && !old_installation->empty())
    FUZZ_CHECK(installation_id == *old_installation, "installation id " + installation_id);
  else if (old_installation)
    FUZZ_CHECK(uuid4_form(installation_id), "installation id " + installation_id);
  FUZZ_CHECK(!installation_id.empty() && text::trim(installation_id) == installation_id,
             "installation id [" + installation_id + "]");

  const std::string organism_id = record["organism_id"].get<std::string>();
  const std::optional<std::string> stored = string_member(before, "organism_id");
  const std::string configured = text::trim(fuzz::setting(settings, "QOR_ORGANISMO_ID").value_or(""));
  check_sensible(configured);
  if (stored) check_sensible(*stored);
  check_sensible(organism_id);
  const auto usable = [](const std::string& id) { return !id.empty() && !reference_sensible(id); };
  const std::optional<Json> old_legacy =
      before.contains("legacy_organism_id") ? std::optional<Json>(before["legacy_organism_id"]) : std::nullopt;
  const std::optional<Json> legacy =
      record.contains("legacy_organism_id") ? std::optional<Json>(record["legacy_organism_id"]) : std::nullopt;
  if (stored && configured.size() <= 200 && stored->size() <= 200) {
    if (usable(*stored)) {
      FUZZ_CHECK(organism_id == *stored && legacy == old_legacy, "row 1: " + record.dump());
    } else if (usable(configured)) {
      FUZZ_CHECK(organism_id == configured && legacy == old_legacy, "row 2: " + record.dump());
    } else {
      FUZZ_CHECK(opaque_form(organism_id), "fresh id " + organism_id);
      const std::string& replaced = !stored->empty() ? *stored : configured;
      if (replaced.empty())
        FUZZ_CHECK(legacy == old_legacy, "row 5: " + record.dump());
      else
        FUZZ_CHECK(legacy == Json(replaced), "rows 3 and 4: " + record.dump());
    }
  }
  FUZZ_CHECK(!organism_id.empty() && (usable(organism_id) || opaque_form(organism_id)),
             "organism id [" + organism_id + "]");

  // The engine receives the id through the settings file.
  const Settings after = load_env_file(cfg / "organismo.env");
  const std::optional<std::string> sent = fuzz::setting(after, "QOR_ORGANISMO_ID");
  FUZZ_CHECK(sent == fuzz::as_settings_line_reads(organism_id),
             "settings hold [" + sent.value_or("<none>") + "] for [" + organism_id + "]");
  return 0;
}

#include "profile/identity.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "platform/file.h"
#include "platform/random.h"
#include "platform/text.h"
#include "profile/appearance.h"
#include "profile/locations.h"
#include "profile/settings.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr const char* kOrganismIdKey = "QOR_ORGANISMO_ID";
constexpr std::string_view kDesktopPrefix = "ZOREL_DESKTOP_";
constexpr std::size_t kHexRun = 12;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool is_id_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Whether "ZOREL_" is followed somewhere by an unbroken run of upper-case
// letters, digits and underscores that holds twelve hexadecimal digits in a
// row (the search "ZOREL_[A-Z0-9_]*[0-9A-F]{12,}"). Scanned by hand, in
// linear time: the id comes from files a user can edit, and a backtracking
// matcher could take very long or exhaust the stack on a long one.
bool has_hex_run_after_prefix(std::string_view id) {
  std::size_t from = 0;
  while ((from = id.find(OPAQUE_ID_PREFIX, from)) != std::string_view::npos) {
    std::size_t i = from + OPAQUE_ID_PREFIX.size();
    std::size_t hex = 0;
    for (; i < id.size() && is_id_char(id[i]); ++i) {
      hex = is_hex_digit(id[i]) ? hex + 1 : 0;
      if (hex >= kHexRun) return true;
    }
    // A later "ZOREL_" inside this run sees a tail of the same run, which
    // was already searched; one after it starts a run of its own.
    from = std::max(i, from + 1);
  }
  return false;
}

// A JSON value as an id's text: empty for the values that count as empty,
// a string as itself, anything else in its JSON form (the form the state
// folder's name is taken from, so the folder stays the same once the value
// is rewritten as text); trimmed.
std::string id_text(const Json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || json_empty(*it)) return {};
  return text::trim(it->is_string() ? it->get_ref<const std::string&>() : it->dump());
}

std::optional<std::string> optional_setting(const Settings& settings, const char* key) {
  const auto it = settings.find(key);
  if (it == settings.end()) return std::nullopt;
  return it->second;
}

std::string setting(const Settings& settings, const char* key) {
  return optional_setting(settings, key).value_or(std::string());
}

bool usable(const std::string& id) { return !id.empty() && !_oid_sensible(id); }

// The record as it stands, or an empty one when it is missing or cannot be
// read as a JSON object; no such trouble is ever reported.
Json read_record(const fs::path& path) {
  std::error_code ec;
  // Only a regular file is read: a pipe or device of that name could block.
  if (!fs::is_regular_file(path, ec)) return Json::object();
  auto record = read_json_object_strict(path);
  return record ? std::move(*record) : Json::object();
}

}  // namespace

bool _oid_sensible(std::string_view oid) {
  const std::string id = text::to_upper(text::trim(oid));
  if (std::find(LEGACY_ORGANISM_IDS.begin(), LEGACY_ORGANISM_IDS.end(), id) != LEGACY_ORGANISM_IDS.end())
    return true;
  if (id.starts_with(kDesktopPrefix)) return true;
  return has_hex_run_after_prefix(id);
}

std::string _asa_opaca() {
  return std::string(OPAQUE_ID_PREFIX) + platform::random_choice(OPAQUE_ID_ALPHABET, OPAQUE_ID_LENGTH);
}

Json ensure_installation_identity(const fs::path& cfg_dir) {
  const fs::path id_dir = user_id_dir();
  // Two starts close together on a fresh profile would each make an id of
  // their own, and each launch an engine under its id: the later record
  // would then disown the first organism. The start lock makes one of them
  // settle the id and the other read it.
  fs::create_directories(id_dir);
  const platform::FileLock settling(id_dir / START_LOCK_FILE_NAME, std::chrono::seconds(15));
  const fs::path env_path = cfg_dir / SETTINGS_FILE_NAME;
  // Read once: its bytes are also the base the organism's id is written
  // into below.
  const std::optional<std::string> env_bytes = read_env_bytes(env_path);
  const Settings settings = env_bytes ? parse_env_bytes(*env_bytes) : Settings{};

  const fs::path record_path = id_dir / IDENTITY_FILE;
  Json record = read_record(record_path);

  std::string installation_id = id_text(record, "installation_id");
  if (installation_id.empty()) installation_id = platform::uuid4();

  // The first fitting row wins: an id of this installation's own is kept;
  // a shared or hardware-derived one gives way to a usable configured id,
  // else to a fresh opaque id, and is then remembered.
  const std::string stored = id_text(record, "organism_id");
  const std::string configured = text::trim(setting(settings, kOrganismIdKey));
  std::string organism_id;
  std::optional<std::string> legacy;
  if (usable(stored)) {
    organism_id = stored;
  } else if (usable(configured)) {
    organism_id = configured;
  } else {
    organism_id = _asa_opaca();
    if (!stored.empty())
      legacy = stored;
    else if (!configured.empty())
      legacy = configured;
  }

  std::string name = setting(settings, "QOR_ORGANISMO_NOMBRE");
  if (name.empty()) name = setting(settings, "QOR_ORGANISMO_LABEL");
  if (name.empty()) name = DEFAULT_NOMBRE;
  name = text::trim(name);

  // Any gender text is mirrored, lower-cased; only the choices offered to
  // the user are closed.
  const std::string genero = normalize_gender_free(optional_setting(settings, "ZOREL_CARA_GENERO"));
  const std::string tono = normalize_tone(optional_setting(settings, "ZOREL_CARA_TONO"));

  // Keys already present keep their place; new ones are appended in this
  // order.
  record["schema"] = IDENTITY_SCHEMA;
  record["installation_id"] = installation_id;
  record["organism_id"] = organism_id;
  record["name"] = name;
  record["cara_genero"] = genero;
  record["cara_tono"] = tono;
  if (legacy) record["legacy_organism_id"] = *legacy;

  fs::create_directories(id_dir);
  // The record names the state folder and must survive a crash whole: it
  // reaches the disk under a temporary name before it replaces the old one.
  const std::string json = record.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
  platform::write_file_atomic(record_path, platform::with_line_ends(json) + platform::kLineEnd, ".tmp",
                              /*durable=*/true);

  // Only now, with the record safe: should this write fail, the next run
  // finds the id in the record and writes it here again.
  update_env_file(env_path, env_bytes, Settings{{kOrganismIdKey, organism_id}});
  return record;
}

}  // namespace zorel

#include "profile/locations.h"

#include <system_error>

#include "platform/env.h"
#include "platform/file.h"
#include "platform/json_reader.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/text.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

// Deeper than any record we or the installer write, and shallow enough to
// be written back out on the smallest stack a thread of ours runs on.
constexpr std::size_t kRecordDepthLimit = 512;

// {profile}: USERPROFILE when defined, even empty (the path then resolves
// against the working folder, which is the install root); else the home
// folder the system reports.
fs::path profile_dir() {
  if (auto v = platform::get_env("USERPROFILE")) return utf8_path(*v);
  if (auto home = platform::home_folder()) return *home;
  throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                          "No se encuentra la carpeta del usuario (USERPROFILE ni carpeta personal)");
}

}  // namespace

fs::path app_root() { return platform::executable_path().parent_path(); }

fs::path user_config_dir() { return profile_dir() / ".config" / "zorel"; }

fs::path user_id_dir() { return profile_dir() / ".zorel"; }

fs::path _desktop_port_file() { return user_id_dir() / "desktop_port.json"; }

std::optional<nlohmann::ordered_json> read_json_object_strict(const fs::path& path) {
  const auto bytes = platform::try_read_file(path);
  if (!bytes) return std::nullopt;
  // These records are written by us or by the installer as plain UTF-8
  // JSON: anything else, a byte-order mark included, marks the file as
  // damaged, and each reader then treats it as absent. The members keep
  // the file's order, so a record rewritten keeps its keys in place.
  // Writing a value back out walks it one level per call, and the identity
  // record is rewritten at every start: a record nested far deeper than
  // any we write would end every start on the stack's limit, so it counts
  // as damaged too.
  return read_json_object<nlohmann::ordered_json>(*bytes, {.bom = JsonBom::refuse,
                                                           .bad_utf8 = JsonBadUtf8::refuse,
                                                           .max_depth = kRecordDepthLimit,
                                                           .repair_surrogates = false});
}

std::string identity_key(const nlohmann::ordered_json& record) {
  std::string source = "local";
  for (const char* member : {"installation_id", "organism_id"}) {
    auto it = record.find(member);
    if (it != record.end() && !json_empty(*it)) {
      source = it->is_string() ? it->get<std::string>() : it->dump();
      break;
    }
  }
  // Only letters and numbers of any script, "-" and "_" survive, so the key
  // can never climb out of the data folder or name a device.
  std::string key;
  for (char32_t c : text::decode_utf8(source)) {
    if (c == U'-' || c == U'_' || (c != text::kReplacement && text::is_alnum(c)))
      text::append_utf8(key, c);
    else
      key.push_back('_');
  }
  const auto first = key.find_first_not_of('_');
  if (first == std::string::npos) return "local";
  const auto last = key.find_last_not_of('_');
  return key.substr(first, last - first + 1);
}

fs::path organism_state_dir() {
  fs::path local;
  if (auto v = platform::get_env("LOCALAPPDATA"))
    local = utf8_path(*v);
  else
    local = user_id_dir();
  const auto record = read_json_object_strict(user_id_dir() / "identity.json");
  return local / "ZOREL" / "data" / identity_key(record ? *record : nlohmann::ordered_json::object());
}

}  // namespace zorel

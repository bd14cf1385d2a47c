#include "profile/locations.h"

#include <system_error>

#include "platform/env.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/text.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

// {profile}: USERPROFILE when defined, even empty (the path then resolves
// against the working folder, which is the install root); else the home
// folder the system reports.
fs::path profile_dir() {
  if (auto v = platform::get_env("USERPROFILE")) return utf8_path(*v);
  if (auto home = platform::home_folder()) return *home;
  throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                          "No se encuentra la carpeta del usuario (USERPROFILE ni carpeta personal)");
}

template <typename Json>
bool json_empty_impl(const Json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return true;
    case nlohmann::json::value_t::boolean:
      return !v.template get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return v.template get<double>() == 0.0;
    case nlohmann::json::value_t::string:
      return v.template get_ref<const std::string&>().empty();
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::binary:
      return v.empty();
    default:
      return true;
  }
}

}  // namespace

bool json_empty(const nlohmann::json& value) { return json_empty_impl(value); }
bool json_empty(const nlohmann::ordered_json& value) { return json_empty_impl(value); }

fs::path app_root() { return platform::executable_path().parent_path(); }

fs::path user_config_dir() { return profile_dir() / ".config" / "zorel"; }

fs::path user_id_dir() { return profile_dir() / ".zorel"; }

fs::path _desktop_port_file() { return user_id_dir() / "desktop_port.json"; }

std::optional<nlohmann::ordered_json> read_json_object_strict(const fs::path& path) {
  const auto bytes = platform::try_read_file(path);
  if (!bytes) return std::nullopt;
  // A byte-order mark is not JSON; the library would skip it, so refuse it
  // here. Invalid UTF-8 makes the record unreadable as a whole.
  if (bytes->starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (!text::is_valid_utf8(*bytes)) return std::nullopt;
  auto parsed = nlohmann::ordered_json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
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

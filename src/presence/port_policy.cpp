#include "presence/port_policy.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/env.h"
#include "platform/file.h"
#include "platform/json_reader.h"
#include "platform/text.h"
#include "presence/port_constants.h"
#include "profile/locations.h"
#include "profile/settings.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The "port" member as a number. Empty values (null, false, 0, "", [], {})
// count as 0; values that are no number at all give nothing.
std::optional<long long> port_number(const nlohmann::json& v) {
  using Type = nlohmann::json::value_t;
  switch (v.type()) {
    case Type::null:
      return 0;
    case Type::boolean:
      if (v.get<bool>()) return std::nullopt;
      return 0;
    case Type::number_integer:
      return v.get<std::int64_t>();
    case Type::number_unsigned: {
      const std::uint64_t u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(LLONG_MAX)) return std::nullopt;
      return static_cast<long long>(u);
    }
    case Type::number_float: {
      // A fraction is cut toward zero; a value no integer can hold is no
      // port at all.
      const double d = std::trunc(v.get<double>());
      if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
      return static_cast<long long>(d);
    }
    case Type::string: {
      const std::string& s = v.get_ref<const std::string&>();
      if (s.empty()) return 0;
      return parse_port_text(s);
    }
    case Type::array:
    case Type::object:
      if (v.empty()) return 0;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The settings file still naming an old laboratory port is brought up to
// date with the port actually chosen. This is a courtesy: whatever goes
// wrong here leaves the file as it was and the start goes on.
void rewrite_settings_file(const fs::path& path, const std::optional<std::string>& bytes, long long port) {
  try {
    if (!bytes) return;
    std::string_view text = *bytes;
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    if (!text::is_valid_utf8(text)) return;
    const std::optional<std::string> rewritten = rewrite_legacy_ports(text, port);
    if (!rewritten) return;
    // Replaced through a sibling in one step: a crash halfway must not
    // leave the user's settings cut short.
    platform::write_file_atomic(path, *rewritten, ".tmp");
  } catch (const std::system_error&) {
    // The environment is already set and the port chosen; an old port left
    // in the file is harmless, since it is clamped again at every start.
  }
}

}  // namespace

std::optional<long long> parse_port_text(std::string_view text) {
  // As a user writes a number: white space around it and a sign allowed.
  // Digit-group underscores ("9_150") and digits of other scripts are not
  // taken for a port.
  return text::parse_decimal(text, {.sign = text::Sign::plus_or_minus, .trim_space = true});
}

std::optional<long long> parse_sticky_port(std::string_view content) {
  // The engine writes this file, not us, and may write it with a
  // byte-order mark. The parser's work is bounded by a nesting limit against
  // a hostile or broken file; no real record nests more than a level or two.
  const std::optional<nlohmann::json> doc =
      read_json_object<nlohmann::json>(content, {.bom = JsonBom::skip_one,
                                                 .bad_utf8 = JsonBadUtf8::refuse,
                                                 .max_depth = 256,
                                                 .repair_surrogates = false});
  if (!doc) return std::nullopt;
  const auto it = doc->find("port");
  const std::optional<long long> port = it == doc->end() ? 0 : port_number(*it);
  if (port && *port >= PORT_BAND_START) return port;
  return std::nullopt;
}

std::optional<long long> _read_sticky_port() {
  // Read afresh every time: the engine records its port whenever it likes,
  // and a reading that meets a half-written file simply finds no port.
  try {
    const fs::path path = _desktop_port_file();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    const std::optional<std::string> content = platform::try_read_file(path);
    if (!content) return std::nullopt;
    return parse_sticky_port(*content);
  } catch (const std::exception&) {
    // Also runs on the browser opener's thread, where nothing may escape;
    // no profile folder simply means no recorded port.
    return std::nullopt;
  }
}

long long _clamp_public_port(long long port) {
  if (port < PORT_BAND_START || is_reserved_port(port)) return DEFAULT_PORT;
  return port;
}

long long _clamp_public_port(std::string_view port) {
  const std::optional<long long> value = parse_port_text(port);
  return value ? _clamp_public_port(*value) : DEFAULT_PORT;
}

std::optional<std::string> rewrite_legacy_ports(std::string_view text, long long port) {
  // Plain substring tests on purpose: a commented-out or longer number
  // still marks a file from the laboratory days.
  if (text.find("QOR_PUERTO=7788") == std::string_view::npos &&
      text.find("QOR_PUERTO=7799") == std::string_view::npos)
    return std::nullopt;

  std::vector<std::string> lines = split_lines(text);
  const std::string port_line = "QOR_PUERTO=" + std::to_string(port);
  for (std::string& line : lines)
    if (line.starts_with("QOR_PUERTO=")) line = port_line;

  // A key counts as present even when it only appears commented out: the
  // user has then seen it and decided.
  static constexpr std::pair<std::string_view, std::string_view> kPortKeys[] = {
      {"ZOREL_PORT_BASE=", "ZOREL_PORT_BASE=9100"},
      {"ZOREL_PORT_SPAN=", "ZOREL_PORT_SPAN=100"},
      {"ZOREL_RESERVE_PORTS=", "ZOREL_RESERVE_PORTS=9101"},
      {"ZOREL_BIND=", "ZOREL_BIND=0.0.0.0"},
  };
  for (const auto& [marker, line] : kPortKeys)
    if (text.find(marker) == std::string_view::npos) lines.emplace_back(line);

  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += platform::kLineEnd;
  }
  return out;
}

long long public_port(const fs::path& user_config_dir) {
  if (const std::optional<long long> sticky = _read_sticky_port()) return *sticky;
  Settings settings;
  try {
    if (const auto bytes = read_env_bytes(user_config_dir / SETTINGS_FILE_NAME)) settings = parse_env_bytes(*bytes);
  } catch (const std::system_error&) {
    // As apply_env: the inherited environment and the defaults decide.
  }
  // What apply_env would find in the environment once the settings are in
  // it: a key of the file (in any letter case) beats an inherited value.
  const auto value = [&settings](std::string_view name) -> std::optional<std::string> {
    std::optional<std::string> found;
    for (const auto& [key, val] : settings)
      if (text::env_name_equal(key, name)) found = val;
    return found ? found : platform::get_env(name);
  };
  std::string configured = std::to_string(DEFAULT_PORT);
  if (auto q = value("QOR_PUERTO"); q && !q->empty())
    configured = *q;
  else if (auto b = value("ZOREL_PORT_BASE"); b && !b->empty())
    configured = *b;
  return _clamp_public_port(configured);
}

long long apply_env(const fs::path& user_config_dir) {
  const fs::path settings_path = user_config_dir / SETTINGS_FILE_NAME;

  // Read once, for the environment and for the rewrite below.
  std::optional<std::string> bytes;
  try {
    bytes = read_env_bytes(settings_path);
  } catch (const std::system_error&) {
    // A settings file we cannot read must not keep the organism from
    // starting: it runs on the inherited environment and the defaults.
  }
  set_settings_in_env(bytes ? parse_env_bytes(*bytes) : Settings{});

  const std::optional<std::string> perfil = platform::get_env("ZOREL_UI_PERFIL");
  if (!perfil || perfil->empty()) platform::set_env("ZOREL_UI_PERFIL", DEFAULT_UI_PERFIL);

  // The port the engine itself recorded beats every setting, reserved or
  // not: it is where the engine really serves.
  if (const std::optional<long long> sticky = _read_sticky_port()) {
    platform::set_env("QOR_PUERTO", std::to_string(*sticky));
    return *sticky;
  }

  // An unparsable QOR_PUERTO falls back to the default port, not to
  // ZOREL_PORT_BASE: the user named a port, just not a valid one.
  std::string configured = std::to_string(DEFAULT_PORT);
  if (auto q = platform::get_env("QOR_PUERTO"); q && !q->empty())
    configured = *q;
  else if (auto b = platform::get_env("ZOREL_PORT_BASE"); b && !b->empty())
    configured = *b;
  const long long port = _clamp_public_port(configured);
  platform::set_env("QOR_PUERTO", std::to_string(port));

  // Only variables not set at all: an inherited empty value is a choice.
  static constexpr std::pair<std::string_view, std::string_view> kDefaults[] = {
      {"ZOREL_PORT_BASE", "9100"},
      {"ZOREL_PORT_SPAN", "100"},
      {"ZOREL_RESERVE_PORTS", "9101"},
      {"ZOREL_BIND", DEFAULT_BIND},
  };
  for (const auto& [name, value] : kDefaults)
    if (!platform::get_env(name)) platform::set_env(name, value);

  rewrite_settings_file(settings_path, bytes, port);
  return port;
}

}  // namespace zorel

// Choosing the public port, and the port keys of the launcher's environment.
#ifndef ZOREL_PRESENCE_PORT_POLICY_H_
#define ZOREL_PRESENCE_PORT_POLICY_H_

#include <filesystem>
#include <optional>
#include <string_view>

namespace zorel {

/// The port the engine recorded in desktop_port.json, read afresh at every
/// call (the engine may rewrite it at any moment). Never fails.
std::optional<long long> _read_sticky_port();
/// The same judgement on file content already read (for tests and fuzzing).
std::optional<long long> parse_sticky_port(std::string_view content);

/// A configured port kept out of the forbidden ranges: 9100 for anything
/// below 9100, for 9101 and 9120, and for a text that is not an integer.
long long _clamp_public_port(long long port);
long long _clamp_public_port(std::string_view port);

/// Parses a decimal integer with surrounding white space and a sign.
std::optional<long long> parse_port_text(std::string_view text);

/// Loads the settings file of `user_config_dir` into the launcher's
/// environment (load_settings_into_env), then sets the port variables and
/// returns the public port.
long long apply_env(const std::filesystem::path& user_config_dir);

/// The port apply_env would choose, worked out without writing anything:
/// neither the settings file nor the environment is changed. The engine's
/// recorded port first (where it really serves), else the configured one.
long long public_port(const std::filesystem::path& user_config_dir);

/// The legacy-port rewrite of a settings text: nothing when the text names
/// neither old laboratory port, else the new text.
std::optional<std::string> rewrite_legacy_ports(std::string_view text, long long port);

}  // namespace zorel

#endif  // ZOREL_PRESENCE_PORT_POLICY_H_

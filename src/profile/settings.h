// The settings file organismo.env: "{key}={val}" lines, comments and the
// factory template's order kept.
#ifndef ZOREL_PROFILE_SETTINGS_H_
#define ZOREL_PROFILE_SETTINGS_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/ordered_map.hpp>

#include "platform/env.h"

namespace zorel {

/// Keys in the order of their first line, each with its last value.
using Settings = nlohmann::ordered_map<std::string, std::string>;

/// Reads the settings file; an empty map when there is no such regular
/// file. A file that exists but cannot be read throws std::system_error.
Settings load_env_file(const std::filesystem::path& path);
/// load_env_file() in two steps, for a caller that needs the file's bytes
/// as well: the bytes (nothing when there is no such regular file, throws
/// as load_env_file() does), then what the reader makes of them.
std::optional<std::string> read_env_bytes(const std::filesystem::path& path);
Settings parse_env_bytes(std::string_view bytes);
/// The reader's judgement of a text already decoded (tests, fuzzing).
Settings parse_env_text(std::string_view text);

/// Loads the settings file into the launcher's own environment, which the
/// engine inherits: each key is set, so a value from the file beats an
/// inherited one, and an entry no environment can hold (a line that begins
/// with "=", a value with NUL) is left out. A file that cannot be read
/// leaves the environment as it was. Never fails.
void load_settings_into_env(const std::filesystem::path& path);
/// The same for settings already read.
void set_settings_in_env(const Settings& settings);

/// The engine's values for the two keys it cannot do without, where neither
/// the settings nor the inherited environment give one. The port choice
/// also puts the address into the launcher's own environment, unless the
/// engine's recorded port cut it short; the engine's environment gets both
/// wherever they are still absent, so it holds them in every case.
inline constexpr const char* DEFAULT_UI_PERFIL = "limpio";
inline constexpr const char* DEFAULT_BIND = "0.0.0.0";
/// Gives `env` DEFAULT_UI_PERFIL and DEFAULT_BIND where the key is absent;
/// a key set to an empty value is a choice and is kept.
void add_engine_env_defaults(EnvBlock& env);

/// Sets each key of `data` in the file (from `template_path` when it names a
/// regular file, else from the file itself), keeping every other line.
/// Throws std::system_error.
void write_env_file(const std::filesystem::path& path, const Settings& data,
                    const std::optional<std::filesystem::path>& template_path = std::nullopt);
/// write_env_file() without a template, over `current`, the file's bytes as
/// the caller read them (nothing when there was no regular file): the file
/// is not read again, and not written at all when it already holds the
/// text the writer would give. Throws std::system_error.
void update_env_file(const std::filesystem::path& path, const std::optional<std::string>& current,
                     const Settings& data);
/// The writer's text transformation alone; lines end with `line_end`.
std::string apply_env_settings(std::string_view base, const Settings& data,
                               std::string_view line_end);

/// Splits text into lines at LF, CR LF and CR and at the rarer boundaries
/// (VT, FF, FS, GS, RS, NEL, U+2028, U+2029); line ends are dropped, and a
/// final line end opens no empty line.
std::vector<std::string> split_lines(std::string_view text);

}  // namespace zorel

#endif  // ZOREL_PROFILE_SETTINGS_H_

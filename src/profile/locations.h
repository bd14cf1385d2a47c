// Where every per-user file lives. The lookups only compute paths and read
// the environment afresh at every call; none of them creates anything.
#ifndef ZOREL_PROFILE_LOCATIONS_H_
#define ZOREL_PROFILE_LOCATIONS_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json_reader.h"

namespace zorel {

std::filesystem::path app_root();
std::filesystem::path user_config_dir();
std::filesystem::path user_id_dir();
std::filesystem::path _desktop_port_file();
std::filesystem::path organism_state_dir();

/// In the user config folder: the settings file, "{key}={val}" lines.
inline constexpr const char* SETTINGS_FILE_NAME = "organismo.env";
/// In the identity folder: the engine child's process id, and the log.
inline constexpr const char* PID_FILE_NAME = "zorel.pid";
inline constexpr const char* LOG_FILE_NAME = "zorel.log";
/// Beside the pid file: that id with its process's start, by which a later
/// launcher tells the organism from a program given the same id since.
inline constexpr const char* START_RECORD_FILE_NAME = "zorel.start";
/// Held by a start from its search for a running organism until the pid
/// file of the organism it launched is written, and by a stop while it
/// judges and stops the organism.
inline constexpr const char* START_LOCK_FILE_NAME = "zorel.lock";

/// The state folder's name derived from an identity record.
std::string identity_key(const nlohmann::ordered_json& record);
/// Reads a JSON file strictly (valid UTF-8, no byte-order mark, an object);
/// anything else gives nothing.
std::optional<nlohmann::ordered_json> read_json_object_strict(const std::filesystem::path& path);

}  // namespace zorel

#endif  // ZOREL_PROFILE_LOCATIONS_H_

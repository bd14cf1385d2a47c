// The appearance chosen in the installer (install_meta.json in the install
// root), carried into each user's settings file once per distinct selection.
#ifndef ZOREL_PROFILE_INSTALLER_SELECTION_H_
#define ZOREL_PROFILE_INSTALLER_SELECTION_H_

#include <filesystem>

#include <nlohmann/json.hpp>

namespace zorel {

inline constexpr const char* INSTALL_META_FILE = "install_meta.json";
inline constexpr const char* INSTALLER_SELECTION_FILE = "installer_selection.json";

/// The selection record for an installer's meta object: "version",
/// "nombre", "genero" and "tono", validated, in this order.
nlohmann::ordered_json installer_selection_record(const nlohmann::ordered_json& meta);

/// Applies the installer's selection in `root` to the settings file in
/// `cfg` (starting from `template_env` when there is no settings file yet)
/// unless this profile has applied the same selection before. True when it
/// applied one now. A missing or malformed install_meta.json does nothing;
/// failures to write throw.
bool apply_installer_selection(const std::filesystem::path& root, const std::filesystem::path& cfg,
                               const std::filesystem::path& template_env);

}  // namespace zorel

#endif  // ZOREL_PROFILE_INSTALLER_SELECTION_H_

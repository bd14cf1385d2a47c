// Bringing the user's profile up to date before the organism starts.
#ifndef ZOREL_PROFILE_PREPARATION_H_
#define ZOREL_PROFILE_PREPARATION_H_

#include <filesystem>

namespace zorel {

/// Prepares the user config folder and returns it: the per-user folders,
/// the factory files the user lacks, then the installer selection, the
/// first-run wizard and the identity, in this order. Failures throw.
std::filesystem::path ensure_user_config(const std::filesystem::path& root);

/// The one factory configuration folder of the install root `root`.
std::filesystem::path factory_config_dir(const std::filesystem::path& root);
/// The factory files copied into the user config folder, in this order.
inline constexpr const char* FACTORY_FILES[] = {"organelos.yml", "hardware.yml"};

/// Copies the state that older versions kept inside the engine folder `cm`
/// into `state_dir`, once. Failures throw (after the whole tree was tried).
void migrate_legacy_state(const std::filesystem::path& cm, const std::filesystem::path& state_dir);

inline constexpr const char* LEGACY_MARKER = ".legacy-state-migrated";

}  // namespace zorel

#endif  // ZOREL_PROFILE_PREPARATION_H_

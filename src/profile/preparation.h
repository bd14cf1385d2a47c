// Bringing the user's profile up to date before the organism starts.
#ifndef ZOREL_PROFILE_PREPARATION_H_
#define ZOREL_PROFILE_PREPARATION_H_

#include <filesystem>

namespace zorel {

/// Prepares the user config folder and returns it. Failures throw.
std::filesystem::path ensure_user_config(const std::filesystem::path& root);

/// Copies the state that older versions kept inside the engine folder `cm`
/// into `state_dir`, once. Failures throw (after the whole tree was tried).
void migrate_legacy_state(const std::filesystem::path& cm, const std::filesystem::path& state_dir);

inline constexpr const char* LEGACY_MARKER = ".legacy-state-migrated";

}  // namespace zorel

#endif  // ZOREL_PROFILE_PREPARATION_H_

// What this profile has chosen so far, as an installer offers it again: the
// organism's name, face gender and skin tone from the settings file, in the
// forms the installer's pages and switches accept.
#ifndef ZOREL_PROFILE_PROFILE_CHOICE_H_
#define ZOREL_PROFILE_PROFILE_CHOICE_H_

#include <filesystem>
#include <optional>

#include "profile/appearance.h"

namespace zorel {

/// The appearance the settings file in `cfg` holds: the name (the name key,
/// else the label) trimmed and cut as every installer choice is, the gender
/// as a closed choice, the tone normalised. Nothing when the profile has no
/// settings file, so that an installer offers its defaults. Throws when the
/// file exists and cannot be read.
std::optional<Appearance> profile_appearance(const std::filesystem::path& cfg);

}  // namespace zorel

#endif  // ZOREL_PROFILE_PROFILE_CHOICE_H_

// The installation identity: identity.json with an installation id made once
// and an organism id of this installation's own, mirrored into the settings
// file so that the engine receives it.
#ifndef ZOREL_PROFILE_IDENTITY_H_
#define ZOREL_PROFILE_IDENTITY_H_

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorel {

inline constexpr const char* IDENTITY_SCHEMA = "zorel.identity.v1";
inline constexpr const char* IDENTITY_FILE = "identity.json";

/// Ids that older versions gave to every installation alike, and the empty id.
inline constexpr std::array<std::string_view, 4> LEGACY_ORGANISM_IDS = {
    "", "ZOREL_A", "ZOREL_B", "ZOREL_LOCAL_PC"};

/// The characters of an opaque organism id: G to Z without I and O, and 2 to
/// 9; none of A to F, so a fresh id looks hexadecimal only by rare chance.
inline constexpr std::string_view OPAQUE_ID_ALPHABET = "GHJKLMNPQRSTUVWXYZ23456789";
inline constexpr std::string_view OPAQUE_ID_PREFIX = "ZOREL_";
inline constexpr std::size_t OPAQUE_ID_LENGTH = 12;

/// Brings identity.json in the identity folder up to date from the settings
/// file in `cfg_dir`, writes the organism id back into that settings file as
/// QOR_ORGANISMO_ID, and returns the record as written. A missing or damaged
/// record starts afresh; failures to write (or to read the settings file)
/// throw std::system_error.
nlohmann::ordered_json ensure_installation_identity(const std::filesystem::path& cfg_dir);

/// A fresh opaque organism id: the prefix and 12 characters drawn uniformly
/// from the alphabet with the system's cryptographic source.
std::string _asa_opaca();

/// Whether `oid` is an id that installations shared or that exposes a
/// hardware-like hexadecimal run, and so must be replaced.
bool _oid_sensible(std::string_view oid);

}  // namespace zorel

#endif  // ZOREL_PROFILE_IDENTITY_H_

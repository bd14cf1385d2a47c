// What the targets that work on a user's profile share: the fuzzer's own
// profile with the launcher's two folders in it, and how a value comes back
// out of the settings file.
#ifndef ZOREL_FUZZ_PROFILE_FILES_H_
#define ZOREL_FUZZ_PROFILE_FILES_H_

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "platform/text.h"
#include "profile/settings.h"

namespace zorel::fuzz {

// Made on the first input and kept for the run: USERPROFILE names it from
// then on.
inline ScratchProfile& scratch() {
  static ScratchProfile profile;
  return profile;
}

// The launcher's folders in the fuzzer's profile: the one of its own
// records and the one of the settings file.
struct ProfileFolders {
  std::filesystem::path profile = scratch().profile();
  std::filesystem::path id_dir = profile / ".zorel";
  std::filesystem::path cfg = profile / ".config" / "zorel";
};

// The value of `key` in `settings`; nothing when the key is not there.
inline std::optional<std::string> setting(const Settings& settings, const char* key) {
  const auto it = settings.find(key);
  if (it == settings.end()) return std::nullopt;
  return it->second;
}

// What reading the line "KEY={value}" back gives for the value: a line
// cannot hold a line break, so each one reads as a space, and the reader
// takes outer quotes and white space away.
inline std::string as_settings_line_reads(const std::string& value) {
  std::u32string cps = text::decode_utf8(value);
  for (char32_t& c : cps)
    if (c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x1C || c == 0x1D ||
        c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029)
      c = U' ';
  const std::string trimmed = text::trim(text::encode_utf8(cps));
  std::size_t first = 0, last = trimmed.size();
  while (first < last && trimmed[first] == '"') ++first;
  while (last > first && trimmed[last - 1] == '"') --last;
  return trimmed.substr(first, last - first);
}

}  // namespace zorel::fuzz

#endif  // ZOREL_FUZZ_PROFILE_FILES_H_

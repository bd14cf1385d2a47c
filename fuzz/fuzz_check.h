// What every fuzz target shares: a failed property aborts with a message
// (libFuzzer then keeps the input as a crash), the input cut into parts,
// and a private profile folder for the readers that only work on files.
#ifndef ZOREL_FUZZ_FUZZ_CHECK_H_
#define ZOREL_FUZZ_FUZZ_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/env.h"

namespace zorel::fuzz {

[[noreturn]] inline void property_failed(const char* file, int line, const char* what,
                                         std::string_view detail) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n  %.*s\n", file, line, what,
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// A property the code under test promises; `detail` says what was seen.
#define FUZZ_CHECK(cond, detail)                                                      \
  do {                                                                                \
    if (!(cond)) ::zorel::fuzz::property_failed(__FILE__, __LINE__, #cond, (detail)); \
  } while (0)

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input up to its first NUL, and what follows it (empty when there is
// none). Two files in one input: neither JSON nor a settings file holds a
// raw NUL in any real case, so the cut costs the fuzzer little.
inline std::pair<std::string_view, std::string_view> split_at_nul(std::string_view in) {
  const std::size_t nul = in.find('\0');
  if (nul == std::string_view::npos) return {in, {}};
  return {in.substr(0, nul), in.substr(nul + 1)};
}

// A user profile of the fuzzer's own below the temporary folder, named at
// random so that parallel runs never meet, and removed at a normal exit.
// USERPROFILE points at it, so every profile location lives inside.
class ScratchProfile {
 public:
  ScratchProfile() {
    root_ = std::filesystem::temp_directory_path() /
            ("zorel-fuzz-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "perfil");
    const std::u8string profile = (root_ / "perfil").u8string();
    platform::set_env("USERPROFILE", std::string(profile.begin(), profile.end()));
  }
  ~ScratchProfile() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path profile() const { return root_ / "perfil"; }

 private:
  std::filesystem::path root_;
};

}  // namespace zorel::fuzz

#endif  // ZOREL_FUZZ_FUZZ_CHECK_H_

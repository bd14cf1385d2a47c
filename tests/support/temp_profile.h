// A user profile of the test's own, for tests whose organisms and launcher
// code find their files through USERPROFILE.
#ifndef ZOREL_TESTS_SUPPORT_TEMP_PROFILE_H_
#define ZOREL_TESTS_SUPPORT_TEMP_PROFILE_H_

#include <filesystem>

#include "platform/env.h"
#include "platform/paths.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace zorel::test_support {

// A fresh folder that USERPROFILE names while this lives, with the
// launcher's record folder .zorel in it; afterwards the folder is gone and
// USERPROFILE is as it was.
class TempProfile {
 public:
  TempProfile() {
    platform::set_env("USERPROFILE", path_utf8(dir_.path()));
    std::filesystem::create_directories(id_dir());
  }
  TempProfile(const TempProfile&) = delete;
  TempProfile& operator=(const TempProfile&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path id_dir() const { return path() / ".zorel"; }

 private:
  EnvGuard env_{{"USERPROFILE"}};
  TempDir dir_;
};

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_TEMP_PROFILE_H_

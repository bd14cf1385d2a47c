// Puts environment variables back as they were, defined or not.
#ifndef ZOREL_TESTS_SUPPORT_ENV_GUARD_H_
#define ZOREL_TESTS_SUPPORT_ENV_GUARD_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace zorel::test_support {

// Saves the named variables and puts them back as they were, defined or not.
class EnvGuard {
 public:
  explicit EnvGuard(std::vector<std::string> names) {
    for (std::string& n : names) {
      auto value = platform::get_env(n);
      saved_.emplace_back(std::move(n), std::move(value));
    }
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value)
        platform::set_env(name, *value);
      else
        platform::unset_env(name);
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace zorel::test_support

#endif  // ZOREL_TESTS_SUPPORT_ENV_GUARD_H_

/*
 * Reads and changes the process environment through environ and the C library, matching names
 * without regard to case. Lookups try the exact spelling before any twin; changes first collect
 * the matching names with twins_of, then remove them one by one.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/text.h"

extern char** environ;

namespace zorel::platform {
namespace {

// Names in the environment that match `name` without regard to case.
std::vector<std::string> twins_of(std::string_view name) {
  // Names are copied out because the callers unset variables, which alters the array walked here.
  std::vector<std::string> found;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    std::string_view entry_name(*e, static_cast<std::size_t>(eq - *e));
    if (text::env_name_equal(entry_name, name)) found.emplace_back(entry_name);
  }
  return found;
}

}  // namespace

std::optional<std::string> get_env(std::string_view name) {
  const std::string key(name);
  // c_str() would end at the NUL, so a lookup of "A\0B" would find A instead.
  if (key.find('\0') != std::string::npos) return std::nullopt;
  if (const char* v = std::getenv(key.c_str())) return std::string(v);
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    if (text::env_name_equal(std::string_view(*e, static_cast<std::size_t>(eq - *e)), name))
      return std::string(eq + 1);
  }
  return std::nullopt;
}

bool set_env(std::string_view name, std::string_view value) {
  if (!env_entry_valid(name, value)) return false;
  const std::string key(name);
  // An entry already spelled like the key stays, and setenv overwrites its value.
  for (const std::string& twin : twins_of(name))
    if (twin != key) ::unsetenv(twin.c_str());
  return ::setenv(key.c_str(), std::string(value).c_str(), 1) == 0;
}

void unset_env(std::string_view name) {
  for (const std::string& twin : twins_of(name)) ::unsetenv(twin.c_str());
}

EnvBlock current_env() {
  std::vector<EnvBlock::Entry> entries;
  for (char** e = environ; e && *e; ++e) {
    // Splits at the first "=", so A=b=c gives the name A and the value b=c.
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    entries.emplace_back(std::string(*e, static_cast<std::size_t>(eq - *e)), std::string(eq + 1));
  }
  return EnvBlock(std::move(entries));
}

}  // namespace zorel::platform

// The launcher's own process environment. Names compare without regard to
// letter case on every platform, as the Windows environment does: a lookup
// finds a differently-cased twin, and a set replaces it.
#ifndef ZOREL_PLATFORM_ENV_H_
#define ZOREL_PLATFORM_ENV_H_

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorel {

/// An environment block: ordered name/value pairs. Inherited entries keep
/// their order and spelling, differently-cased twins included, until a set
/// or erase touches that name.
class EnvBlock {
 public:
  using Entry = std::pair<std::string, std::string>;

  EnvBlock() = default;
  explicit EnvBlock(std::vector<Entry> entries) : entries_(std::move(entries)) {}
  EnvBlock(std::initializer_list<Entry> entries) : entries_(entries) {}

  /// The value of `name`; an exact-case match wins over a twin.
  std::optional<std::string> get(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }
  /// Replaces every entry of that name (any case) by one entry.
  void set(std::string_view name, std::string_view value);
  void erase(std::string_view name);

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

/// Whether the process environment can hold this entry at all (a non-empty
/// name without "=" or NUL, a value without NUL).
bool env_entry_valid(std::string_view name, std::string_view value);

namespace platform {

std::optional<std::string> get_env(std::string_view name);
/// Sets `name` in the process environment, replacing differently-cased
/// twins. Returns false when the environment cannot hold the entry.
bool set_env(std::string_view name, std::string_view value);
void unset_env(std::string_view name);
/// A snapshot of the whole process environment.
EnvBlock current_env();

}  // namespace platform
}  // namespace zorel

#endif  // ZOREL_PLATFORM_ENV_H_

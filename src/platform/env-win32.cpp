#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/text.h"
#include "platform/win32_internal.h"

namespace zorel::platform {
namespace {

// Each drive's current folder hides in the environment as "=C:=C:\...";
// those entries are the system's bookkeeping, not variables, and a name
// with "=" can never be set or looked up by the launcher.
bool hidden_entry(std::wstring_view entry) { return entry.empty() || entry.front() == L'='; }

// The process environment as name/value pairs, in the system's order.
std::vector<std::pair<std::wstring, std::wstring>> wide_entries() {
  std::vector<std::pair<std::wstring, std::wstring>> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return entries;
  for (const wchar_t* p = block; *p;) {
    const std::wstring_view entry(p);
    p += entry.size() + 1;
    if (hidden_entry(entry)) continue;
    const std::size_t eq = entry.find(L'=');
    if (eq == std::wstring_view::npos) continue;
    entries.emplace_back(std::wstring(entry.substr(0, eq)), std::wstring(entry.substr(eq + 1)));
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

// Names in the environment that match `name` without regard to case.
std::vector<std::wstring> twins_of(std::string_view name) {
  std::vector<std::wstring> found;
  for (auto& [key, value] : wide_entries())
    if (text::env_name_equal(win32::narrow(key), name)) found.push_back(std::move(key));
  return found;
}

bool name_usable(std::string_view name) { return env_entry_valid(name, {}); }

}  // namespace

std::optional<std::string> get_env(std::string_view name) {
  if (!name_usable(name)) return std::nullopt;
  const std::wstring key = win32::widen(name);
  std::wstring value(64, L'\0');
  for (;;) {
    // A variable defined with an empty value also answers 0; only the
    // error code tells it from a missing one.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() != ERROR_SUCCESS) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return win32::narrow(value);
    }
    // Too small: `n` is the size needed, terminator included. Another
    // thread may grow the value meanwhile, hence the loop.
    value.resize(n);
  }
}

bool set_env(std::string_view name, std::string_view value) {
  if (!env_entry_valid(name, value)) return false;
  const std::wstring key = win32::widen(name);
  // The system itself matches names without case, so a plain set replaces
  // a twin's value but keeps the twin's spelling; and an inherited block
  // may even hold two twins. Only then is the name cleared first, so that
  // the common case stays one atomic replacement.
  const std::vector<std::wstring> twins = twins_of(name);
  if (twins.size() > 1 || (twins.size() == 1 && twins.front() != key)) unset_env(name);
  return SetEnvironmentVariableW(key.c_str(), win32::widen(value).c_str()) != 0;
}

void unset_env(std::string_view name) {
  if (!name_usable(name)) return;
  const std::wstring key = win32::widen(name);
  // Each call removes the first match; twins need one call each.
  for (std::size_t n = twins_of(name).size(); n > 0; --n)
    if (!SetEnvironmentVariableW(key.c_str(), nullptr)) return;
}

EnvBlock current_env() {
  std::vector<EnvBlock::Entry> entries;
  for (const auto& [key, value] : wide_entries()) entries.emplace_back(win32::narrow(key), win32::narrow(value));
  return EnvBlock(std::move(entries));
}

}  // namespace zorel::platform

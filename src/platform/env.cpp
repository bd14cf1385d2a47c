/*
 * Implements lookup and change on an ordered list of name/value pairs that may hold several
 * spellings of one name, plus the check that set_env relies on before touching the process
 * environment.
 */
#include "platform/env.h"

#include <algorithm>

#include "platform/text.h"

namespace zorel {

std::optional<std::string> EnvBlock::get(std::string_view name) const {
  const Entry* twin = nullptr;
  for (const Entry& e : entries_) {
    if (e.first == name) return e.second;
    // Only the first twin is remembered, and the scan goes on since an exact match may still
    // follow.
    if (!twin && text::env_name_equal(e.first, name)) twin = &e;
  }
  if (twin) return twin->second;
  return std::nullopt;
}

void EnvBlock::set(std::string_view name, std::string_view value) {
  // The first entry of that name keeps its place and takes the new
  // spelling; every twin goes.
  bool placed = false;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (text::env_name_equal(it->first, name)) {
      if (!placed) {
        it->first = std::string(name);
        it->second = std::string(value);
        placed = true;
        ++it;
      } else {
        // erase returns the entry after the removed one, so advancing here as well would skip an
        // entry.
        it = entries_.erase(it);
      }
    } else {
      ++it;
    }
  }
  if (!placed) entries_.emplace_back(std::string(name), std::string(value));
}

void EnvBlock::erase(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return text::env_name_equal(e.first, name); });
}

bool env_entry_valid(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  // The name "A=B" with value "x" would read back as A with value "B=x".
  if (name.find('=') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  return value.find('\0') == std::string_view::npos;
}

}  // namespace zorel

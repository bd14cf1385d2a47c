// The port sweep's reading of netstat's table (Windows prints it; the text
// reaches the launcher from another program and is read as bytes).
//
// Input: two bytes give the port (9100 plus the first byte, or any 16-bit
// port when the second byte's top bit is set), the rest is the table.
// Properties: every id is above 0 and comes once; the ids are exactly
// those of a reference reading: lines split at CR and LF, fields at
// blanks, five fields or more, the second field ending in ":" and the port
// in decimal (leading zeros allowed), the last field a decimal id.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/system_tools.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::vector<std::string> fields_of(std::string_view line) {
  std::vector<std::string> out;
  std::string field;
  for (char c : line) {
    if (blank(c)) {
      if (!field.empty()) out.push_back(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  if (!field.empty()) out.push_back(field);
  return out;
}

// A decimal number with an optional "+", or nothing.
std::optional<unsigned long long> decimal(std::string_view s, bool allow_plus) {
  if (allow_plus && !s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > (1ull << 40)) return std::nullopt;
  }
  return v;
}

std::vector<int> reference_pids(std::string_view table, long long port) {
  std::vector<int> out;
  std::size_t start = 0;
  while (start <= table.size()) {
    std::size_t end = start;
    while (end < table.size() && table[end] != '\r' && table[end] != '\n') ++end;
    const std::vector<std::string> f = fields_of(table.substr(start, end - start));
    start = end + 1;
    if (f.size() < 5) continue;
    const std::size_t colon = f[1].rfind(':');
    if (colon == std::string::npos) continue;
    const auto local = decimal(std::string_view(f[1]).substr(colon + 1), false);
    if (!local || static_cast<long long>(*local) != port) continue;
    const auto pid = decimal(f.back(), true);
    if (!pid || *pid == 0 || *pid > 0x7fffffff) continue;
    if (std::find(out.begin(), out.end(), static_cast<int>(*pid)) == out.end())
      out.push_back(static_cast<int>(*pid));
  }
  return out;
}

std::string shown(const std::vector<int>& ids) {
  std::string s;
  for (int id : ids) s += std::to_string(id) + " ";
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  const long long port = (bytes[1] & 0x80) ? ((bytes[0] << 8) | bytes[1]) & 0xFFFF : 9100 + bytes[0];
  const std::string_view table = zorel::fuzz::as_text(bytes + 2, size - 2);
  const std::vector<int> ids = zorel::platform::port_sweep_pids(table, port);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    FUZZ_CHECK(ids[i] > 0, "ids " + shown(ids));
    FUZZ_CHECK(std::find(ids.begin() + i + 1, ids.end(), ids[i]) == ids.end(), "ids " + shown(ids));
  }
  const std::vector<int> want = reference_pids(table, port);
  FUZZ_CHECK(ids == want, "ids " + shown(ids) + "reference " + shown(want));
  return 0;
}

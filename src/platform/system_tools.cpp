/*
 * Builds the commands that look up, kill and find processes by id, and picks ids out of the text
 * they print. Nothing runs here: whoever runs a ToolCommand hands its output to the matching
 * reader. The sweep's command filters loosely, so its reader splits each line into fields and
 * checks the port again.
 */
#include "platform/system_tools.h"

#include <algorithm>
#include <optional>

#include "platform/text.h"

namespace zorel::platform {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The views point into `line`, whose text must outlive them.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The owner column: a process id, which may carry a "+".
constexpr text::DecimalRules kOwnerId{.sign = text::Sign::plus, .min = 1, .max = 0x7fffffff};

// The port of a local address: what follows its last ":". An IPv6 address
// holds colons of its own ("[fe80::9100:1]:49152"), so only the last one
// separates the port.
bool local_port_is(std::string_view address, long long port) {
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  // A port carries no sign.
  const std::optional<long long> value =
      text::parse_decimal(address.substr(colon + 1), {.sign = text::Sign::none});
  // An unreadable port leaves `value` empty, which equals no number.
  return value == port;
}

}  // namespace

ToolCommand liveness_command(int pid) {
  return {"tasklist", {"/FI", "PID eq " + std::to_string(pid), "/NH"}, std::chrono::seconds(3)};
}

ToolCommand force_stop_command(int pid) {
  return {"taskkill", {"/PID", std::to_string(pid), "/T", "/F"}, std::chrono::seconds(10)};
}

ToolCommand port_sweep_command(long long port) {
  // findstr matches text, so ":9100" also lets through a line with ":91000"; port_sweep_pids drops
  // it.
  return {"cmd", {"/c", "netstat -ano | findstr :" + std::to_string(port)}, std::chrono::seconds(5)};
}

bool liveness_output_names(std::string_view output, int pid) {
  return output.find(std::to_string(pid)) != std::string_view::npos;
}

std::vector<int> port_sweep_pids(std::string_view output, long long port) {
  std::vector<int> pids;
  std::size_t start = 0;
  while (start <= output.size()) {
    // A "\r\n" yields an empty line between its two characters, which has no fields and is
    // skipped.
    std::size_t end = output.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = output.size();
    const auto parts = fields(output.substr(start, end - start));
    // Moves on before any `continue`, or a skipped line would be read forever.
    start = end + 1;
    if (parts.size() < 5 || !local_port_is(parts[1], port)) continue;
    // The range in kOwnerId refuses owner 0 and keeps the casts to int below lossless.
    const std::optional<long long> pid = text::parse_decimal(parts.back(), kOwnerId);
    if (!pid) continue;
    if (std::find(pids.begin(), pids.end(), static_cast<int>(*pid)) == pids.end())
      pids.push_back(static_cast<int>(*pid));
  }
  return pids;
}

}  // namespace zorel::platform

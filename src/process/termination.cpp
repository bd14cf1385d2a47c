#include "process/termination.h"

#include <charconv>
#include <string>

#include "platform/file.h"

namespace zorel {
namespace {

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

void _stop_proc(SupervisedProcess& proc, double grace) {
  if (proc.poll()) return;
  proc.terminate();
  if (proc.wait(grace)) return;
  proc.kill();
}

std::string ascii_trimmed(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes)
    if (static_cast<unsigned char>(c) < 0x80) text.push_back(c);
  std::size_t b = 0, e = text.size();
  while (b < e && (ascii_space(text[b]) || (text[b] >= 0x1C && text[b] <= 0x1F))) ++b;
  while (e > b && (ascii_space(text[e - 1]) || (text[e - 1] >= 0x1C && text[e - 1] <= 0x1F))) --e;
  return text.substr(b, e - b);
}

std::optional<int> parse_pid_text(std::string_view bytes) {
  const std::string text = ascii_trimmed(bytes);
  std::size_t end = 0;
  while (end < text.size() && !ascii_space(text[end]) && !(text[end] >= 0x1C && text[end] <= 0x1F))
    ++end;
  std::string_view token(text.data(), end);
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  long long value = 0;
  const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (token.empty() || ec != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
  if (value <= 0 || value > 0x7fffffff) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<int> _read_pid(const std::filesystem::path& path) {
  const auto bytes = platform::try_read_file(path);
  if (!bytes) return std::nullopt;
  return parse_pid_text(*bytes);
}

}  // namespace zorel

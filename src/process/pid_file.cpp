#include "process/pid_file.h"

#include <string>
#include <chrono>
#include <system_error>

#include "platform/file.h"
#include "platform/process_control.h"
#include "platform/text.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

// Every byte left is ASCII, so the text rules' white space applies as is.
bool space(char c) { return text::is_space(static_cast<unsigned char>(c)); }

}  // namespace

void write_pid_file(const fs::path& pid_path, int pid) {
  platform::write_file(pid_path, std::to_string(pid) + platform::kLineEnd);
}

std::string ascii_trimmed(std::string_view bytes) {
  std::string ascii;
  ascii.reserve(bytes.size());
  for (char c : bytes)
    if (static_cast<unsigned char>(c) < 0x80) ascii.push_back(c);
  return text::trim(ascii);
}

std::optional<int> parse_pid_text(std::string_view bytes) {
  const std::string ascii = ascii_trimmed(bytes);
  std::size_t end = 0;
  while (end < ascii.size() && !space(ascii[end])) ++end;
  const std::string_view token(ascii.data(), end);
  const std::optional<long long> value =
      text::parse_decimal(token, {.sign = text::Sign::plus, .min = 1, .max = 0x7fffffff});
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<int> _read_pid(const fs::path& path) {
  const auto bytes = platform::try_read_file(path);
  if (!bytes) return std::nullopt;
  return parse_pid_text(*bytes);
}

bool started_before_written(int pid, const fs::path& pid_path) {
  const auto started = platform::process_start_time(pid);
  std::error_code ec;
  const auto written = fs::last_write_time(pid_path, ec);
  if (!started || ec) return false;
  // Both clocks are read with some coarseness (clock ticks, the file
  // system's time stamps); the organism's own start lies milliseconds
  // before the file's writing, a reused id's start anywhere after it.
  return *started <= written + std::chrono::seconds(2);
}

std::optional<int> recorded_own_pid(const fs::path& pid_path) {
  const auto pid = _read_pid(pid_path);
  if (!pid || !started_before_written(*pid, pid_path)) return std::nullopt;
  return pid;
}

std::optional<int> recorded_live_pid(const fs::path& pid_path) {
  std::optional<int> pid;
  std::error_code ec;
  if (fs::exists(pid_path, ec)) pid = _read_pid(pid_path);
  // The id of an engine that has ended would make the panel report the end
  // at once, and once the system has given it to another program the stop
  // would end that program; without it the panel watches the port instead.
  if (pid && (!platform::process_alive(*pid) || !started_before_written(*pid, pid_path))) pid.reset();
  return pid;
}

std::optional<fs::file_time_type> recorded_running_since(const fs::path& pid_path) {
  const auto pid = _read_pid(pid_path);
  if (!pid || !platform::process_exists(*pid)) return std::nullopt;
  const auto started = platform::process_start_time(*pid);
  if (!started || !started_before_written(*pid, pid_path)) return std::nullopt;
  return started;
}

void remove_pid_file_if_ours(const fs::path& pid_path, int pid) {
  const auto bytes = platform::try_read_file(pid_path);
  if (bytes && ascii_trimmed(*bytes) == std::to_string(pid)) {
    std::error_code ec;
    fs::remove(pid_path, ec);
  }
}

}  // namespace zorel

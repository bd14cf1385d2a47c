#include "process/pid_file.h"

#include <string>
#include <system_error>

#include "platform/file.h"
#include "platform/text.h"
#include "profile/locations.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

// Every byte left is ASCII, so the text rules' white space applies as is.
bool space(char c) { return text::is_space(static_cast<unsigned char>(c)); }

// The first white-space-separated token of ASCII text, and what follows.
std::string_view first_token(std::string_view& rest) {
  std::size_t begin = 0;
  while (begin < rest.size() && space(rest[begin])) ++begin;
  std::size_t end = begin;
  while (end < rest.size() && !space(rest[end])) ++end;
  const std::string_view token = rest.substr(begin, end - begin);
  rest.remove_prefix(end);
  return token;
}

}  // namespace

fs::path start_record_path(const fs::path& pid_path) {
  return pid_path.parent_path() / START_RECORD_FILE_NAME;
}

void write_pid_file(const fs::path& pid_path, int pid) {
  // The record first: a reader that meets the new id meets its start too.
  // A record left over names an earlier id and judges nothing.
  const fs::path record = start_record_path(pid_path);
  try {
    if (const auto process = platform::ProcessHandle::open(pid))
      platform::write_file_atomic(
          record, std::to_string(pid) + " " + std::to_string(process->start()) + platform::kLineEnd);
  } catch (const std::system_error&) {
    // Without its record the id is only not trusted: the organism is still
    // found by its port and stopped by its launcher.
  }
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
  std::string_view rest = ascii;
  const std::optional<long long> value =
      text::parse_decimal(first_token(rest), {.sign = text::Sign::plus, .min = 1, .max = 0x7fffffff});
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<int> _read_pid(const fs::path& path) {
  const auto bytes = platform::try_read_file(path);
  if (!bytes) return std::nullopt;
  return parse_pid_text(*bytes);
}

std::optional<StartRecord> parse_start_record(std::string_view bytes) {
  std::string_view rest = bytes;
  const auto pid = text::parse_decimal(first_token(rest), {.sign = text::Sign::none, .min = 1, .max = 0x7fffffff});
  const auto start = text::parse_decimal(first_token(rest), {.sign = text::Sign::none, .min = 0});
  if (!pid || !start || !first_token(rest).empty()) return std::nullopt;
  return StartRecord{static_cast<int>(*pid), static_cast<platform::StartStamp>(*start)};
}

std::unique_ptr<platform::ProcessHandle> recorded_engine(const fs::path& pid_path) {
  const auto pid = _read_pid(pid_path);
  if (!pid) return nullptr;
  const auto bytes = platform::try_read_file(start_record_path(pid_path));
  const auto record = bytes ? parse_start_record(*bytes) : std::nullopt;
  if (!record || record->pid != *pid) return nullptr;
  auto process = platform::ProcessHandle::open(*pid);
  if (!process || process->start() != record->start) return nullptr;
  return process;
}

std::optional<int> recorded_live_pid(const fs::path& pid_path) {
  // The id of an engine that has ended would make the panel report the end
  // at once, and once the system has given it to another program the stop
  // would end that program; without it the panel watches the port instead.
  if (const auto engine = recorded_engine(pid_path)) return engine->pid();
  return std::nullopt;
}

void remove_pid_file_if_ours(const fs::path& pid_path, int pid) {
  const auto bytes = platform::try_read_file(pid_path);
  if (bytes && ascii_trimmed(*bytes) == std::to_string(pid)) {
    std::error_code ec;
    fs::remove(pid_path, ec);
    const fs::path record = start_record_path(pid_path);
    const auto held = platform::try_read_file(record);
    const auto parsed = held ? parse_start_record(*held) : std::nullopt;
    if (parsed && parsed->pid == pid) fs::remove(record, ec);
  }
}

}  // namespace zorel

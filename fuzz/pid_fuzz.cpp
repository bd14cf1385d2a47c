// The pid file zorel.pid: its reader never gives an id of 0 or less, and
// agrees with a reference: bytes outside ASCII dropped, the first token
// between white space (the ASCII spaces and the separators 0x1C to 0x1F),
// a decimal integer with an optional sign that fits a process id. The start
// record beside it (zorel.start) gives a positive id and reads back what it
// gives.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "process/pid_file.h"

namespace {

bool white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' ||
         (c >= 0x1C && c <= 0x1F);
}

std::optional<int> reference_pid(std::string_view bytes) {
  std::string ascii;
  for (char c : bytes)
    if (static_cast<unsigned char>(c) < 0x80) ascii.push_back(c);
  std::size_t b = 0;
  while (b < ascii.size() && white(ascii[b])) ++b;
  std::size_t e = b;
  while (e < ascii.size() && !white(ascii[e])) ++e;
  std::string_view token(ascii.data() + b, e - b);
  bool negative = false;
  if (!token.empty() && (token.front() == '+' || token.front() == '-')) {
    negative = token.front() == '-';
    token.remove_prefix(1);
  }
  if (token.empty()) return std::nullopt;
  long long value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 0x7fffffff) return std::nullopt;  // no process has such an id
  }
  if (negative || value == 0) return std::nullopt;
  return static_cast<int>(value);
}

std::string shown(std::optional<int> v) { return v ? std::to_string(*v) : "<none>"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view in = zorel::fuzz::as_text(bytes, size);
  const std::optional<int> pid = zorel::parse_pid_text(in);
  FUZZ_CHECK(!pid || *pid > 0, "pid " + shown(pid));
  const std::optional<int> want = reference_pid(in);
  FUZZ_CHECK(pid == want, "pid " + shown(pid) + ", reference " + shown(want));

  if (const auto record = zorel::parse_start_record(in)) {
    FUZZ_CHECK(record->pid > 0, "record pid " + std::to_string(record->pid));
    const std::string again = std::to_string(record->pid) + " " + std::to_string(record->start) + "\n";
    const auto reread = zorel::parse_start_record(again);
    FUZZ_CHECK(reread && reread->pid == record->pid && reread->start == record->start,
               "record does not read back: " + again);
  }
  return 0;
}

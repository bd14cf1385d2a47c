// The settings file: its reader on arbitrary bytes, and its writer on keys
// and values drawn from the input, read back.
//
// Input: one byte of mode, then NUL-separated parts: the base text (the
// file or the template the writer starts from), then key, value, key,
// value... Mode bits: 0x01 ends the lines of the in-memory write with
// CR LF; 0x06 picks how the file is written: 0 in memory only, 2 no file
// yet, 4 over an existing file, 6 from a template over an unrelated file.
//
// Properties:
// - the reader agrees with a reference reader written here over code
//   points (line boundaries, trimming, comments, the first "=", quotes);
// - no key or value it gives holds a line boundary;
// - after a write, every key whose line the reader can tell apart reads
//   back with the value written, its line breaks mended to spaces and
//   ill-formed bytes to U+FFFD; keys of the base the write does not name
//   keep their values; from a template nothing of the old file survives;
// - CR LF and LF line ends give the same text but for the ends.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "platform/file.h"
#include "platform/text.h"
#include "profile/settings.h"

namespace {

using namespace zorel;
using Pairs = std::vector<std::pair<std::string, std::string>>;

bool is_boundary(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x1C || c == 0x1D ||
         c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool has_boundary(std::string_view s) {
  for (char32_t c : text::decode_utf8(s))
    if (is_boundary(c)) return true;
  return false;
}

std::u32string trim32(std::u32string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && text::is_space(s[b])) ++b;
  while (e > b && text::is_space(s[e - 1])) --e;
  return std::u32string(s.substr(b, e - b));
}

void set_pair(Pairs& pairs, std::string key, std::string value) {
  for (auto& [k, v] : pairs) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  pairs.emplace_back(std::move(key), std::move(value));
}

// The reader, written again from its description, on code points.
Pairs reference_read(std::string_view text) {
  const std::u32string cps = text::decode_utf8(text);
  std::vector<std::u32string> lines;
  std::u32string line;
  bool open = false;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (is_boundary(cps[i])) {
      if (cps[i] == U'\r' && i + 1 < cps.size() && cps[i + 1] == U'\n') ++i;
      lines.push_back(line);
      line.clear();
      open = false;
    } else {
      line.push_back(cps[i]);
      open = true;
    }
  }
  if (open) lines.push_back(line);

  Pairs out;
  for (const std::u32string& raw : lines) {
    const std::u32string t = trim32(raw);
    if (t.empty() || t.front() == U'#') continue;
    const std::size_t eq = t.find(U'=');
    if (eq == std::u32string::npos) continue;
    std::u32string value = trim32(std::u32string_view(t).substr(eq + 1));
    std::size_t b = 0, e = value.size();
    while (b < e && value[b] == U'"') ++b;
    while (e > b && value[e - 1] == U'"') --e;
    set_pair(out, text::encode_utf8(trim32(std::u32string_view(t).substr(0, eq))),
             text::encode_utf8(value.substr(b, e - b)));
  }
  return out;
}

Pairs pairs_of(const Settings& s) { return Pairs(s.begin(), s.end()); }

std::optional<std::string> value_of(const Settings& s, const std::string& key) {
  const auto it = s.find(key);
  if (it == s.end()) return std::nullopt;
  return it->second;
}

// What the writer promises to put in a line: ill-formed bytes as U+FFFD and
// every line boundary character as one space.
std::string mended(std::string_view s) {
  std::u32string cps = text::decode_utf8(s);
  for (char32_t& c : cps)
    if (is_boundary(c)) c = U' ';
  return text::encode_utf8(cps);
}

// The key the reader sees in the line "{key}=...", or nothing when that
// line is a comment or blank.
std::optional<std::string> reader_key(const std::string& key) {
  const Pairs p = reference_read(key + "=x");
  if (p.empty()) return std::nullopt;
  return p.front().first;
}

std::string describe(const std::string& key, const std::optional<std::string>& got,
                     const std::string& want) {
  return "key [" + key + "] read [" + got.value_or("<none>") + "] wrote [" + want + "]";
}

void check_reader(std::string_view text) {
  const Settings read = parse_env_text(text);
  const Pairs expected = reference_read(text);
  FUZZ_CHECK(pairs_of(read) == expected, "reader and reference reader differ");
  for (const auto& [k, v] : read) {
    FUZZ_CHECK(!has_boundary(k) && !has_boundary(v), "a line boundary inside [" + k + "]");
  }
}

// The text `result` holds after `data` was written over `base`.
void check_written(const Settings& result, std::string_view base, const Pairs& data) {
  // The writer's keys and values as the file holds them; a later pair of
  // the same mended key overrides an earlier one.
  Pairs written;
  for (const auto& [k, v] : data) set_pair(written, mended(k), mended(v));

  // Keys whose line some other written line would shadow or share (" K"
  // and "K", "K=x" and "K") cannot each be read back; they are judged only
  // by what they do to the base.
  std::vector<std::optional<std::string>> seen;
  for (const auto& [k, v] : written) seen.push_back(reader_key(k));
  for (std::size_t i = 0; i < written.size(); ++i) {
    const auto& [key, value] = written[i];
    if (seen[i] != key) continue;
    bool shared = false;
    for (std::size_t j = 0; j < written.size(); ++j) shared = shared || (j != i && seen[j] == key);
    // A value the reader would trim or strip of quotes is not what it
    // returns; the writer writes values unchanged by design.
    const std::u32string cps = text::decode_utf8(value);
    const bool plain = trim32(cps) == cps && (cps.empty() || (cps.front() != U'"' && cps.back() != U'"'));
    if (shared || !plain) continue;
    const std::optional<std::string> got = value_of(result, key);
    FUZZ_CHECK(got == value, describe(key, got, value));
  }

  for (const auto& [key, value] : reference_read(base)) {
    bool named = false;
    for (const auto& k : seen) named = named || k == key;
    if (named) continue;
    const std::optional<std::string> got = value_of(result, key);
    FUZZ_CHECK(got == value, "untouched " + describe(key, got, value));
  }
}

std::string without_cr_before_lf(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out.push_back(s[i]);
  return out;
}

fuzz::ScratchProfile& scratch() {
  static fuzz::ScratchProfile profile;
  return profile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view in = fuzz::as_text(bytes, size);
  // The reader sees a file's bytes decoded as load_env_file decodes them.
  check_reader(text::sanitize_utf8(in));
  if (in.empty()) return 0;

  const unsigned mode = static_cast<unsigned char>(in.front());
  in.remove_prefix(1);
  auto [base_bytes, rest] = fuzz::split_at_nul(in);
  Settings settings;
  while (!rest.empty()) {
    auto [key, after_key] = fuzz::split_at_nul(rest);
    auto [value, after_value] = fuzz::split_at_nul(after_key);
    rest = after_value;
    settings[std::string(key)] = std::string(value);
  }
  const Pairs data = pairs_of(settings);

  const std::string base = text::sanitize_utf8(base_bytes);
  const std::string lf = apply_env_settings(base, settings, "\n");
  const std::string crlf = apply_env_settings(base, settings, "\r\n");
  FUZZ_CHECK(without_cr_before_lf(crlf) == lf, "CR LF output is not the LF output");
  const Settings in_memory = parse_env_text((mode & 1) ? crlf : lf);
  check_written(in_memory, base, data);

  const unsigned file_mode = mode & 6;
  if (file_mode == 0) return 0;
  const std::filesystem::path dir = scratch().root() / "cfg";
  const std::filesystem::path target = dir / "organismo.env";
  const std::filesystem::path tmpl = scratch().root() / "template.env";
  std::filesystem::remove_all(dir);
  std::optional<std::filesystem::path> template_path;
  if (file_mode == 4) {
    std::filesystem::create_directories(dir);
    platform::write_file(target, base_bytes);
  } else if (file_mode == 6) {
    platform::write_file(tmpl, base_bytes);
    template_path = tmpl;
    std::filesystem::create_directories(dir);
    platform::write_file(target, "ZOREL_FUZZ_OLD=1\n");
  }
  write_env_file(target, settings, template_path);
  const Settings from_file = load_env_file(target);
  check_written(from_file, file_mode == 2 ? std::string_view() : base, data);
  if (file_mode == 2) {
    // Without a base the file is the pairs alone.
    std::size_t readable = 0;
    for (const auto& [k, v] : data) readable += reader_key(mended(k)) ? 1 : 0;
    FUZZ_CHECK(from_file.size() <= readable, "a key nobody wrote");
  }
  if (file_mode == 6) {
    // The old file's only key, unless the template or the pairs bring it.
    bool brought = false;
    for (const auto& [k, v] : reference_read(base)) brought = brought || k == "ZOREL_FUZZ_OLD";
    for (const auto& [k, v] : data) brought = brought || reader_key(mended(k)) == "ZOREL_FUZZ_OLD";
    FUZZ_CHECK(brought || !value_of(from_file, "ZOREL_FUZZ_OLD"),
               "the old file leaked through the template");
  }
  return 0;
}

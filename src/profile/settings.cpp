#include "profile/settings.h"

#include <system_error>
#include <utility>

#include "platform/env.h"
#include "platform/file.h"
#include "platform/text.h"

namespace zorel {
namespace {

namespace fs = std::filesystem;

// The length of the line boundary that starts at `i`, or 0. Besides LF, CR
// and CR LF, files edited by hand or by other tools may carry the rarer
// separators (vertical tab, form feed, the information separators, NEL,
// U+2028, U+2029); every one of them ends a line. Multi-byte separators
// are matched as whole UTF-8 sequences, so a continuation byte 0x85 inside
// another character (such as "Å") never splits a line.
std::size_t boundary_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u;
  };
  switch (byte(i)) {
    case '\r':
      return byte(i + 1) == '\n' ? 2 : 1;
    case '\n':
    case '\v':
    case '\f':
    case 0x1C:
    case 0x1D:
    case 0x1E:
      return 1;
    case 0xC2:  // U+0085
      return byte(i + 1) == 0x85 ? 2 : 0;
    case 0xE2:  // U+2028, U+2029
      return byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9) ? 3 : 0;
    default:
      return 0;
  }
}

// A key or value that held a line break would spill into a line of its
// own and could plant a setting nobody asked for; each break character is
// written as a space instead. Ill-formed bytes become U+FFFD, since the
// file is UTF-8 and the reader would see them that way anyway.
std::string mend_line_breaks(std::string_view s) {
  const std::string clean = text::sanitize_utf8(s);
  std::string out;
  out.reserve(clean.size());
  for (std::size_t i = 0; i < clean.size();) {
    if (clean[i] == '\r') {  // CR LF gives two spaces, one per character
      out.push_back(' ');
      ++i;
      continue;
    }
    if (const std::size_t n = boundary_at(clean, i)) {
      out.push_back(' ');
      i += n;
      continue;
    }
    out.push_back(clean[i]);
    ++i;
  }
  return out;
}

// CR LF and lone CR become LF, the way a text-mode read sees any file; the
// writer then ends every line alike whatever the base text used.
std::string normalize_newlines(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string strip_quotes(std::string_view v) {
  const std::size_t first = v.find_first_not_of('"');
  if (first == std::string_view::npos) return {};
  const std::size_t last = v.find_last_not_of('"');
  return std::string(v.substr(first, last - first + 1));
}

// The reader's judgement of one line: a key and its value, or nothing for
// blank lines, comments and lines without "=".
std::optional<std::pair<std::string, std::string>> parse_env_line(std::string_view line) {
  const std::string trimmed = text::trim(line);
  if (trimmed.empty() || trimmed.front() == '#') return std::nullopt;
  const std::size_t eq = trimmed.find('=');
  if (eq == std::string::npos) return std::nullopt;
  std::string key = text::trim(std::string_view(trimmed).substr(0, eq));
  std::string value = strip_quotes(text::trim(std::string_view(trimmed).substr(eq + 1)));
  return std::make_pair(std::move(key), std::move(value));
}

// Whether `path` names a regular file. Missing paths and folders are not;
// any other trouble looking at it (a folder on the way that may not be
// searched) goes to the caller.
bool regular_file(const fs::path& path) { return fs::is_regular_file(path); }

// The file's text with ill-formed bytes replaced, as the reader sees it.
std::string read_decoded(const fs::path& path) {
  std::optional<std::string> bytes = platform::read_file(path);
  if (!bytes) {
    const std::u8string name = path.u8string();
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "no se pudo leer " + std::string(name.begin(), name.end()));
  }
  return text::sanitize_utf8(*bytes);
}

void write_env_text(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // Written to a sibling and renamed over the file in one step, so that an
  // interrupted write never leaves a half-written settings file behind.
  platform::write_file_atomic(path, text, ".tmp");
}

}  // namespace

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = boundary_at(text, i)) {
      lines.emplace_back(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  // A final line end closes the last line; it does not open an empty one.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

Settings parse_env_text(std::string_view text) {
  Settings out;
  for (const std::string& line : split_lines(text)) {
    if (auto entry = parse_env_line(line)) out[entry->first] = std::move(entry->second);
  }
  return out;
}

std::optional<std::string> read_env_bytes(const fs::path& path) {
  if (!regular_file(path)) return std::nullopt;
  // Removed between the two looks: same as missing.
  return platform::read_file(path);
}

Settings parse_env_bytes(std::string_view bytes) {
  // A byte-order mark is left in place and simply becomes part of the
  // first line; nothing here strips it.
  return parse_env_text(text::sanitize_utf8(bytes));
}

Settings load_env_file(const fs::path& path) {
  const std::optional<std::string> bytes = read_env_bytes(path);
  return bytes ? parse_env_bytes(*bytes) : Settings{};
}

void load_settings_into_env(const fs::path& path) {
  Settings settings;
  try {
    settings = load_env_file(path);
  } catch (const std::system_error&) {
    // A settings file we cannot read must not keep the organism from
    // starting: it runs on the inherited environment and the defaults.
  }
  set_settings_in_env(settings);
}

void set_settings_in_env(const Settings& settings) {
  for (const auto& [key, value] : settings) {
    // A line that begins with "=" or a value holding NUL cannot live in a
    // process environment; such an entry is left out rather than mangled.
    if (!env_entry_valid(key, value)) continue;
    platform::set_env(key, value);
  }
}

void add_engine_env_defaults(EnvBlock& env) {
  if (!env.contains("ZOREL_UI_PERFIL")) env.set("ZOREL_UI_PERFIL", DEFAULT_UI_PERFIL);
  if (!env.contains("ZOREL_BIND")) env.set("ZOREL_BIND", DEFAULT_BIND);
}

std::string apply_env_settings(std::string_view base, const Settings& data,
                               std::string_view line_end) {
  std::string text = normalize_newlines(base);
  for (const auto& [raw_key, raw_value] : data) {
    const std::string key = mend_line_breaks(raw_key);
    const std::string line = key + "=" + mend_line_breaks(raw_value);
    const std::string prefix = key + "=";

    std::vector<std::string> lines = split_lines(text);
    bool replaced = false;
    std::size_t last_replaced = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Only a line that starts with the key itself and "=" is ours to
      // replace; comments and hand-indented lines are left as the user
      // wrote them.
      if (lines[i].starts_with(prefix)) {
        lines[i] = line;
        replaced = true;
        last_replaced = i;
      }
    }

    if (replaced) {
      // A hand-written " KEY = old" further down would still win for the
      // reader, which keeps the last value of a key; then the new line is
      // also appended, so that what was written is what is read back.
      bool shadowed = false;
      for (std::size_t i = last_replaced + 1; i < lines.size() && !shadowed; ++i) {
        const auto entry = parse_env_line(lines[i]);
        shadowed = entry && entry->first == key;
      }
      text.clear();
      for (const std::string& l : lines) {
        text += l;
        text += '\n';
      }
      if (shadowed) {
        text += line;
        text += '\n';
      }
    } else {
      if (!text.ends_with('\n')) text += '\n';
      text += line;
      text += '\n';
    }
  }

  if (line_end == "\n") return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n')
      out += line_end;
    else
      out.push_back(c);
  }
  return out;
}

void write_env_file(const fs::path& path, const Settings& data,
                    const std::optional<fs::path>& template_path) {
  std::string base;
  if (template_path && regular_file(*template_path)) {
    // A fresh start from the factory template: whatever the old file held
    // is not carried over.
    base = read_decoded(*template_path);
  } else if (fs::exists(path)) {
    base = read_decoded(path);
  } else {
    for (const auto& [key, value] : data) {
      base += mend_line_breaks(key);
      base += '=';
      base += mend_line_breaks(value);
      base += '\n';
    }
  }

  write_env_text(path, apply_env_settings(base, data, platform::kLineEnd));
}

void update_env_file(const fs::path& path, const std::optional<std::string>& current,
                     const Settings& data) {
  // Something that is no regular file has nothing to give: the full writer
  // says what is wrong with it.
  if (!current) return write_env_file(path, data);
  const std::string text = apply_env_settings(text::sanitize_utf8(*current), data, platform::kLineEnd);
  // A file that already says it all is left alone: nothing is lost, and a
  // start writes no more than it must.
  if (text == *current) return;
  write_env_text(path, text);
}

}  // namespace zorel

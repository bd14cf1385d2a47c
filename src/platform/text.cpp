#include "platform/text.h"

#include <algorithm>

namespace zorel::text {
namespace {

// Decodes one code point at `i`. On an ill-formed sequence it consumes the
// maximal subpart (at least one byte) and yields U+FFFD, which is how
// common decoders replace bad input.
char32_t next_code_point(std::string_view s, std::size_t& i, bool& ok) {
  // Callers must pass an index below s.size(), since the first byte is read unchecked. The cast
  // matters where char is signed: 0xC3 would be negative there and pass for ASCII in the test
  // against 0x80.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  ok = true;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need = 0;
  char32_t cp = 0;
  // Range allowed for the next continuation byte. Some leads narrow it for their first
  // continuation byte only: 0xE0 and 0xF0 to shut out overlong forms, 0xED surrogates, 0xF4 values
  // above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    ok = false;
    return kReplacement;
  }
  std::size_t k = i + 1;
  for (int n = 0; n < need; ++n, ++k) {
    if (k >= s.size()) {
      i = k;
      ok = false;
      return kReplacement;
    }
    const unsigned char b = byte(k);
    // The offending byte is not consumed, so the next call reads it as a possible lead. ED A0 80
    // therefore gives three errors: A0 is above 0x9F, and then A0 and 80 each fail as leads.
    if (b < lo || b > hi) {
      i = k;
      ok = false;
      return kReplacement;
    }
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  i = k;
  return cp;
}

// An ill-formed sequence counts as text, so trimming stops at it. The result is a view into the
// caller's bytes and is valid only as long as they are.
template <typename Keep>
std::string_view trim_view(std::string_view s, Keep is_space_at) {
  // Walk code points; remember the first and the end of the last non-space.
  std::size_t i = 0, first = std::string_view::npos, last_end = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    bool ok;
    const char32_t c = next_code_point(s, i, ok);
    if (!(ok && is_space_at(c))) {
      if (first == std::string_view::npos) first = start;
      last_end = i;
    }
  }
  if (first == std::string_view::npos) return {};
  return s.substr(first, last_end - first);
}

template <typename Map>
std::string map_code_points(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    bool ok;
    const char32_t c = next_code_point(s, i, ok);
    // Ill-formed bytes are copied raw rather than as U+FFFD, so changing case loses nothing of
    // them.
    if (ok)
      append_utf8(out, map(c));
    else
      out.append(s.substr(start, i - start));
  }
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    bool ok;
    next_code_point(s, i, ok);
    if (!ok) return false;
  }
  return true;
}

std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    bool ok;
    out.push_back(next_code_point(s, i, ok));
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Surrogates have no UTF-8 form, so one becomes U+FFFD and the output stays well formed.
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    append_utf8(out, kReplacement);
  }
}

std::string encode_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

std::string sanitize_utf8(std::string_view s) {
  // Well-formed input is copied as it is, which spares it the round trip through UTF-32.
  if (is_valid_utf8(s)) return std::string(s);
  return encode_utf8(decode_utf8(s));
}

std::string replace_invalid_utf8(std::string_view s, std::string_view with) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    bool ok;
    next_code_point(s, i, ok);
    if (ok)
      out.append(s.substr(start, i - start));
    else
      out.append(with);
  }
  return out;
}

bool is_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // The range ends at U+200A, so the zero-width space U+200B is not white space.
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string trim(std::string_view s) {
  return std::string(trim_view(s, [](char32_t c) { return is_space(c); }));
}

// Works on an unsigned magnitude and applies the sign last, so that LLONG_MIN can be read. At most
// one sign is taken off; a second one, or a space after it, then fails the digit test.
std::optional<long long> parse_decimal(std::string_view s, const DecimalRules& rules) {
  if (rules.trim_space) s = trim_view(s, [](char32_t c) { return is_space(c); });
  bool negative = false;
  if (!s.empty() && rules.sign != Sign::none &&
      (s.front() == '+' || (s.front() == '-' && rules.sign == Sign::plus_or_minus))) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // The magnitude may reach 2^63, the size of the most negative value.
  constexpr unsigned long long kLimit = static_cast<unsigned long long>(LLONG_MAX) + 1;
  unsigned long long magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Checked before multiplying, so the magnitude never passes 2^63 and never wraps. With
    // 922337203685477580 read so far, a digit 8 is accepted and gives exactly 2^63, while a 9
    // lowers the quotient to 922337203685477579 and is refused.
    if (magnitude > (kLimit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative && magnitude == kLimit) return std::nullopt;
  // 2^63 does not fit a long long, so it cannot be cast and negated like the rest and gets
  // LLONG_MIN directly.
  const long long value = !negative             ? static_cast<long long>(magnitude)
                          : magnitude == kLimit ? LLONG_MIN
                                                : -static_cast<long long>(magnitude);
  if (value < rules.min || value > rules.max) return std::nullopt;
  return value;
}

std::string to_lower(std::string_view s) {
  return map_code_points(s, [](char32_t c) { return to_lower(c); });
}

std::string to_upper(std::string_view s) {
  return map_code_points(s, [](char32_t c) { return to_upper(c); });
}

// An ill-formed sequence counts as one code point and keeps its bytes. When the text runs out
// before n, the whole of it is returned.
std::string cut(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; count < n && i < s.size(); ++count) {
    bool ok;
    next_code_point(s, i, ok);
  }
  return std::string(s.substr(0, i));
}

LimitedEdit limit_edit(std::u32string_view before, std::u32string_view after, std::size_t max,
                       std::optional<std::size_t> caret_after) {
  // The insertion ends at the caret: "Animalito" pasted over by a name
  // that happens to end in "o" keeps the name's start, not its last letter.
  const std::size_t caret = std::min(caret_after.value_or(after.size()), after.size());
  // Nothing typed or pasted leaves the caret at the start of a text that
  // grew: it was set whole, and keeps its start.
  if (caret_after && caret == 0 && after.size() > before.size()) {
    LimitedEdit whole;
    whole.text.assign(after.substr(0, std::min(after.size(), max)));
    return whole;
  }
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < caret && before[prefix] == after[prefix]) ++prefix;
  // Without a caret the insertion is wherever the two differ.
  const std::size_t suffix_room = caret_after ? after.size() - caret : after.size() - prefix;
  std::size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < suffix_room &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  const std::size_t inserted = after.size() - prefix - suffix;
  const std::size_t others = prefix + suffix;
  const std::size_t room = max > others ? max - others : 0;
  const std::size_t kept = std::min(inserted, room);
  LimitedEdit out;
  out.text.assign(after.substr(0, prefix + kept));
  out.text.append(after.substr(after.size() - suffix));
  // A field that already held too much (set from elsewhere) is cut too.
  if (out.text.size() > max) out.text.resize(max);
  out.caret = std::min(prefix + kept, out.text.size());
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool env_name_equal(std::string_view a, std::string_view b) {
  // Upper case is taken code point by code point, and an ASCII character's
  // is ASCII: the ASCII lead the two names share decides at once, and only
  // from the first character outside ASCII on (names outside ASCII are
  // rare) are the rests compared by Unicode upper case, as the Windows
  // environment does. This runs for every variable at every look-up.
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < common; ++k) {
    char x = a[k], y = b[k];
    // Everything before k was ASCII and matched, so k is a character boundary in both names and
    // the tails can be mapped on their own.
    if (static_cast<unsigned char>(x) >= 0x80 || static_cast<unsigned char>(y) >= 0x80)
      return to_upper(a.substr(k)) == to_upper(b.substr(k));
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  // One name may go on past the other: a character more never upper-cases
  // to nothing.
  return a.size() == b.size();
}

}  // namespace zorel::text

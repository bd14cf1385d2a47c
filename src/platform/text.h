// Unicode text as users type it: UTF-8 inside, code points where counting
// or classifying matters.
#ifndef ZOREL_PLATFORM_TEXT_H_
#define ZOREL_PLATFORM_TEXT_H_

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorel::text {

inline constexpr char32_t kReplacement = U'\uFFFD';

/// Whether `s` is well-formed UTF-8 (no overlongs, surrogates or values
/// above U+10FFFF).
bool is_valid_utf8(std::string_view s);

/// Decodes `s`, every ill-formed sequence becoming U+FFFD (one per maximal
/// ill-formed subpart, as decoders commonly do).
std::u32string decode_utf8(std::string_view s);
std::string encode_utf8(std::u32string_view s);
void append_utf8(std::string& out, char32_t c);

/// `s` with ill-formed sequences replaced by U+FFFD.
std::string sanitize_utf8(std::string_view s);

/// `s` with every ill-formed sequence replaced by `with` (the log writes
/// what it cannot encode as "?").
std::string replace_invalid_utf8(std::string_view s, std::string_view with);

/// White space in the Unicode sense (the same set that Python's str.strip
/// removes).
bool is_space(char32_t c);
/// A letter or a numeric character of any script.
bool is_alnum(char32_t c);
char32_t to_lower(char32_t c);
char32_t to_upper(char32_t c);

/// Removes Unicode white space at both ends. Invalid bytes are kept as they
/// are.
std::string trim(std::string_view s);
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
/// The first `n` code points of `s`; never splits a character.
std::string cut(std::string_view s, std::size_t n);

/// An edit of a field that holds at most `max` code points: `before` is
/// what it held, `after` what the edit made of it. What the edit put in
/// (between the part both share at the start and the one they share at the
/// end) keeps only as many of its first code points as there is room for,
/// as a field with a length limit takes typing and pasting. `caret_after`,
/// where the field put its caret after the edit (just after what went in),
/// when it says; a text that grew with its caret at the start was set whole
/// and keeps its first `max`. `caret` is just after what was kept of the
/// insertion.
struct LimitedEdit {
  std::u32string text;
  std::size_t caret = 0;
};
LimitedEdit limit_edit(std::u32string_view before, std::u32string_view after, std::size_t max,
                       std::optional<std::size_t> caret_after = std::nullopt);

/// The signs a decimal integer may carry.
enum class Sign { none, plus, plus_or_minus };

/// How a decimal integer is written where it is read. The digits are plain
/// ASCII, leading zeros allowed; no other script's digits, no "_", no base
/// prefix, no fraction or exponent may stand in the number.
struct DecimalRules {
  Sign sign = Sign::none;
  /// Whether Unicode white space may surround the number.
  bool trim_space = false;
  /// The values taken; any other value gives nothing.
  long long min = LLONG_MIN;
  long long max = LLONG_MAX;
};

/// The whole of `s` as a decimal integer by `rules`, or nothing.
std::optional<long long> parse_decimal(std::string_view s, const DecimalRules& rules);

/// ASCII-only lower case, for names that are ASCII by nature.
std::string ascii_lower(std::string_view s);
/// Environment names compare without regard to letter case.
bool env_name_equal(std::string_view a, std::string_view b);

}  // namespace zorel::text

#endif  // ZOREL_PLATFORM_TEXT_H_
